#pragma once

#include <filesystem>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The one form of a profile path that every step of the profile lifecycle
// uses: a relative path is joined to the current folder, the parent folder
// is created when missing and canonicalised, and the folder's own name is
// appended unchanged. The profile folder itself is neither created nor
// resolved, so a link in its place stays visible to the caller. No parent
// or no last component: `profile_backup_invalid`.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> absolute_profile(
    const std::filesystem::path& profile);

}  // namespace vorlane_host::profile_upgrade
