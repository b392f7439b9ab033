#include "vorlane_desktop/module_service/call_frame.hpp"

#include <algorithm>
#include <string>

#include "vorlane_model/json/writer.hpp"
#include "vorlane_model/text/wipe.hpp"

namespace vorlane_desktop::module_service {

bool valid_call_id(std::string_view call_id, bool leading_zero) {
  if (call_id.empty() || call_id.size() > kMaxCallIdBytes) return false;
  if (!leading_zero && call_id.front() == '0') return false;
  return std::ranges::all_of(call_id, [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t compact_size(const vorlane_model::json::Value& value) {
  std::string text;
  // Room for a small frame, so the common short call writes without growing.
  text.reserve(128);
  vorlane_model::json::JsonWriter writer(text);
  writer.value(value);
  // The frame may carry a secret (a ZIP password); its measured copy keeps none.
  const std::size_t size = text.size();
  vorlane_model::text::wipe(text);
  return size;
}

}  // namespace vorlane_desktop::module_service
