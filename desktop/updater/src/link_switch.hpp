#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_updater {

// The hidden name a new link takes before its rename.
inline constexpr std::string_view kLinkPrefix = ".link-";

// Points the link `root/name` at `target`: a new link under a fresh hidden
// name beside it, renamed over the old one, so the name always resolves to
// either the old or the new target; then the root folder is flushed. The
// new link goes again when the rename fails.
[[nodiscard]] vorlane_model::error::Result<void> replace_link(const std::filesystem::path& root,
                                                              std::string_view name,
                                                              const std::filesystem::path& target);

}  // namespace vorlane_updater
