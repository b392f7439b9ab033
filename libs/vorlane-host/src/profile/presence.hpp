#pragma once

#include <cerrno>
#include <filesystem>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_host::profile_upgrade {

// Whether a name is there. Only absence (ENOENT, ENOTDIR) answers false:
// any other failure to read the metadata is an error, never taken for
// absence, so a flaky disk cannot make a backup skip a tree or a recovery
// skip its journal.
[[nodiscard]] inline vorlane_model::error::Result<bool> present_no_follow(
    const std::filesystem::path& path) {
  return vorlane_model::fs::entry_exists(path);
}

// The same with links followed.
[[nodiscard]] inline vorlane_model::error::Result<bool> present_following(
    const std::filesystem::path& path) {
  auto info = vorlane_model::fs::file_system().stat(path);
  if (info) return true;
  if (info.error() == ENOENT || info.error() == ENOTDIR) return false;
  return std::unexpected(vorlane_model::error::AppError::from_errno(info.error()));
}

}  // namespace vorlane_host::profile_upgrade
