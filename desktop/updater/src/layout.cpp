/*
 * Maps between an installation's root and the builds under versions/, whose folders are named by
 * version and shortened artefact hash. A Layout comes either from a program's resolved path or
 * from a given root, and linked_folder() then tells which build a link names. Folder names read
 * from a path or a link pass is_version_folder_name() before they are used.
 */
#include "vorlane_updater/layout.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_updater/updater_error.hpp"

namespace vorlane_updater {

namespace vfs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::size_t kShortHashDigits = 12;
constexpr std::size_t kMaxVersionFolderName = 255;
constexpr std::string_view kVersionsPrefix = "versions/";

bool version_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+';
}

}  // namespace

std::string version_folder_name(std::string_view version, std::string_view artifact_sha256) {
  // A hash shorter than 12 digits is taken as it is; is_version_folder_name() then refuses the
  // name.
  return std::string(version) + "+" + std::string(artifact_sha256.substr(0, kShortHashDigits));
}

bool is_version_folder_name(std::string_view name) {
  // The last plus is the separator, because a version may hold one itself: "1.2.0+b1+0123456789ab"
  // splits into "1.2.0+b1" and "0123456789ab".
  const auto plus = name.rfind('+');
  if (plus == std::string_view::npos || plus == 0 || name.size() > kMaxVersionFolderName) {
    return false;
  }
  const auto version = name.substr(0, plus);
  const auto hash = name.substr(plus + 1);
  // front() needs a version that is not empty, which the test for a plus at position 0 ensures.
  return vorlane_model::encoding::is_hex_lower(hash, kShortHashDigits) && version.front() != '.' &&
         std::ranges::all_of(version, version_character);
}

Result<Layout> Layout::of_program(const std::filesystem::path& executable) {
  // Resolving the links turns a path through `current` into the build's own folder, so its name
  // can be checked.
  auto resolved = vfs::file_system().real_path(executable);
  if (!resolved) return fail(unconfigured_error());
  const auto bin = resolved->parent_path();
  const auto build = bin.parent_path();
  const auto versions = build.parent_path();
  if (resolved->filename() != "vorlane" || bin.filename() != "bin" ||
      !is_version_folder_name(build.filename().string()) || versions.filename() != "versions") {
    return fail(unconfigured_error());
  }
  // For "/opt/v/versions/1.2.0+0123456789ab/bin/vorlane" the root is "/opt/v".
  return Layout(versions.parent_path());
}

Result<Layout> Layout::of_running_program() {
  return of_program("/proc/self/exe");
}

Result<Layout> Layout::at_root(const std::filesystem::path& root) {
  auto kind = vfs::entry_kind(root / "versions");
  if (!kind || *kind != vfs::EntryKind::folder) return fail(unconfigured_error());
  return Layout(root);
}

std::filesystem::path Layout::current_program() const {
  return root_ / "current/bin/vorlane";
}

Result<std::optional<std::string>> Layout::linked_folder(std::string_view link) const {
  auto text = vfs::file_system().read_link_at(AT_FDCWD, root_ / link);
  // A missing link is a normal answer, none, and not an error.
  if (!text && text.error() == ENOENT) return std::optional<std::string>();
  if (!text) return fail(vorlane_model::error::AppError::from_errno(text.error()));
  const std::string target = text->string();
  // The cut is clamped because substr() throws past the end and the prefix is tested only
  // afterwards.
  const std::string name = target.substr(std::min(target.size(), kVersionsPrefix.size()));
  if (!target.starts_with(kVersionsPrefix) || !is_version_folder_name(name)) {
    return fail(unconfigured_error());
  }
  return std::optional<std::string>(name);
}

}  // namespace vorlane_updater
