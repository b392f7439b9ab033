/*
 * Renames a path in one of two modes, exclusive or replacing. Both entry points go through
 * rename_with, which passes the mode to file_system().rename and turns a failed call's errno into
 * the library's error.
 */
#include "vorlane_model/fs/rename.hpp"

#include "errno_error.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

namespace {

Result<void> rename_with(const std::filesystem::path& from, const std::filesystem::path& to,
                         RenameMode mode) {
  auto moved = file_system().rename(from, to, mode);
  if (!moved) return errno_failure(moved.error());
  return {};
}

}  // namespace

Result<void> rename_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_with(from, to, RenameMode::exclusive);
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_with(from, to, RenameMode::replacing);
}

}  // namespace vorlane_model::fs
