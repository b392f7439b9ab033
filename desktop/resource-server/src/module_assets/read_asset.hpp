#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_desktop/module_assets/asset_source.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_assets {

// The text of the listed file `path`, checked as served files are, when it
// declares at most `limit` bytes and is UTF-8; module_asset_invalid
// "Некорректный UI asset или origin" otherwise, file errors converted.
[[nodiscard]] vorlane_model::error::Result<std::string> read_asset(const AssetSource& source,
                                                                   std::string_view path,
                                                                   std::uint64_t limit);

}  // namespace vorlane_desktop::module_assets
