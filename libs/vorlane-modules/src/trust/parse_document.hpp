#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/json/parse.hpp"

namespace vorlane_modules::trust {

// The one place where this store reads a signed document's JSON, through the
// strict reader of every signed document.
template <class T>
[[nodiscard]] vorlane_model::error::Result<T> parse_document(std::string_view bytes) {
  return json::parse<T>(bytes);
}

}  // namespace vorlane_modules::trust
