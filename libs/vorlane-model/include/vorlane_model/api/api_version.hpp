#pragma once

#include <cstdint>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::api {

// The only request format version this Core serves.
inline constexpr std::uint32_t kApiVersion = 1;

// Success exactly for version 1; any other value, 0 included, gives
// "unsupported_api_version" / "Версия API не поддерживается".
[[nodiscard]] error::Result<void> require_api_version(std::uint32_t version);

}  // namespace vorlane_model::api
