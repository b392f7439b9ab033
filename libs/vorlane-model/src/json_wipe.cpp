/*
 * Recurses through arrays and objects and hands each string value it reaches to the text wipe, in
 * place.
 */
#include "vorlane_model/json/wipe.hpp"
#include "vorlane_model/text/wipe.hpp"

namespace vorlane_model::json {

void wipe(Value& value) {
  if (value.is_string()) return text::wipe(value.get_ref<std::string&>());
  if (!value.is_structured()) return;
  for (auto& member : value) wipe(member);
}

}  // namespace vorlane_model::json
