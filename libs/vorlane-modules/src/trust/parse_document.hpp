#pragma once

#include <string_view>
#include <utility>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::trust {

// The one place where this store reads a signed document's JSON: any
// repeated key refused at any depth, non-finite numbers refused, nesting at
// most 127 deep; then the record, whose unknown members are skipped. The
// cause of a refusal is not reported, only which stage refused.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> parse_document(std::string_view bytes) {
  namespace json = vorlane_model::json;
  json::ParseOptions strict;
  strict.max_depth = 127;
  strict.refuse_any_repeated_key = true;
  auto document = json::parse_document(bytes, strict);
  if (!document)
    return vorlane_model::error::fail("module_json_invalid",
                                      "Некорректный JSON или повторяющийся ключ");
  auto record = json::Codec<T>::read(document->root());
  if (!record)
    return vorlane_model::error::fail("module_json_invalid", "JSON не соответствует контракту");
  return std::move(*record);
}

}  // namespace vorlane_modules::trust
