/*
 * Gives the engine thin file-system calls that report failure as a Result. Kind checks and
 * listings go through fs::entry_kind and are translated by engine_kind; the others forward to the
 * shared fs helpers or wrap one raw lstat, mkdir or rmdir. No state is kept between calls, so each
 * answer holds only for the moment it was read.
 */
#include "engine_files.hpp"

#include <cerrno>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_host::files {

namespace fs = vorlane_model::fs;
using vorlane_model::error::AppError;
using vorlane_model::error::Result;

namespace {

EntryKind engine_kind(fs::EntryKind kind) {
  switch (kind) {
    case fs::EntryKind::missing:
      return EntryKind::missing;
    case fs::EntryKind::folder:
      return EntryKind::directory;
    case fs::EntryKind::regular:
      return EntryKind::regular;
    case fs::EntryKind::symbolic_link:
      return EntryKind::symlink;
    case fs::EntryKind::other:
      break;
  }
  return EntryKind::other;
}

}  // namespace

Result<EntryKind> kind_of(const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, fs::entry_kind(path));
  return engine_kind(kind);
}

Result<std::uint64_t> regular_size(const std::filesystem::path& path) {
  // lstat measures the name itself, so a link gives the link's own size. The kind is not tested
  // here; a caller must already know that the path is a regular file.
  VORLANE_ASSIGN_OR_RETURN(auto status, fs::as_result(fs::file_system().lstat(path)));
  return static_cast<std::uint64_t>(status.st_size);
}

Result<std::vector<DirEntry>> list(const std::filesystem::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto names, fs::list_folder(folder));
  std::vector<DirEntry> entries;
  entries.reserve(names.size());
  for (auto& name : names) {
    // The listing's own type is not trusted: lstat tells links apart.
    VORLANE_ASSIGN_OR_RETURN(auto kind, fs::entry_kind(folder / name.name));
    // An entry deleted between the listing and the lstat is left out instead of failing the whole
    // list: three names, one of them gone by now, give two entries.
    if (kind == fs::EntryKind::missing) continue;
    entries.push_back({std::move(name.name), engine_kind(kind)});
  }
  return entries;
}

Result<void> create_folders(const std::filesystem::path& folder) {
  return fs::create_folders(folder);
}

Result<void> create_folder(const std::filesystem::path& folder) {
  // Makes one level only, so a missing parent is an error as well; create_folders is the call that
  // fills in parents.
  return fs::as_result(fs::file_system().mkdir(folder, 0777));
}

Result<void> remove_empty_folder(const std::filesystem::path& folder) {
  return fs::as_result(fs::file_system().rmdir(folder));
}

Result<void> remove_tree(const std::filesystem::path& path) {
  return fs::remove_tree(path);
}

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  return fs::canonical_path(path);
}

Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent,
                                                 std::string_view prefix) {
  return fs::create_private_temp_folder(parent, prefix);
}

}  // namespace vorlane_host::files
