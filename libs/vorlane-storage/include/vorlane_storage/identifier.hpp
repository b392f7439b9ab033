#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_storage {

inline constexpr const char* kInvalidIdentifierMessage = "Некорректный идентификатор пакета";

// Dictionary ids, dictionary versions and group ids: 1 to 128 bytes, each an
// ASCII letter, digit, hyphen or underscore, so they are safe as SQL values
// and as single path components. Else `invalid_identifier`.
[[nodiscard]] vorlane_model::error::Result<void> validate_identifier(std::string_view text);

}  // namespace vorlane_storage
