#pragma once

#include <filesystem>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_lock {

// ".vorlane-profile-" and the 64 lower-case hex digits of the SHA-256 of the
// compact `NativePathV1` JSON of the profile folder's own name. It names the
// transition lock, the default backup root and the restore journal beside
// the profile. Only the folder's name counts, so the name survives a move
// of the parent. A path without a last component gives `invalid_profile`
// "Некорректный профиль".
[[nodiscard]] vorlane_model::error::Result<std::string> transition_name(
    const std::filesystem::path& profile);

}  // namespace vorlane_host::profile_lock
