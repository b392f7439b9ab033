#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_updater {

// The lock file in the layout's root, beside `current`. It is made once and
// never removed: removing a lock file lets a third installer lock a new
// file of the same name while the second still holds the old one.
inline constexpr std::string_view kInstallLockName = "install.lock";

// Waits until this caller alone installs into `layout`, across processes
// (flock on `<root>/install.lock`, made when missing). An installation's
// clean-up removes every folder of versions/ that neither link names, so
// without it one installer would remove another's unpacked `.tmp-` folder
// or its placed build. Released when the descriptor closes. The file-system
// error when the file cannot be opened or locked.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::fs::UniqueFd> lock_installations(
    const Layout& layout);

}  // namespace vorlane_updater
