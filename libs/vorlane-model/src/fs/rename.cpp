#include "vorlane_model/fs/rename.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "errno_error.hpp"

namespace vorlane_model::fs {

using vorlane_model::error::Result;

namespace {

bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

Result<void> rename_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_nul(from) || has_nul(to)) return errno_failure(EINVAL);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return errno_failure();
  return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (has_nul(from) || has_nul(to)) return errno_failure(EINVAL);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

}  // namespace vorlane_model::fs
