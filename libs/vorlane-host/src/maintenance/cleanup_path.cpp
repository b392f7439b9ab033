/*
 * Measures and removes folders below a given root, and refuses a path that leaves the root or
 * passes through a symbolic link. Both public operations run checked_cleanup_path first and treat
 * a missing path as nothing to do, not as an error.
 */
#include "vorlane_host/maintenance/cleanup_path.hpp"

#include <limits>
#include <vector>

#include "../host/engine_files.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/numeric/saturating_add.hpp"

namespace vorlane_host::maintenance {

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

auto unsafe(const char* message) {
  return fail("unsafe_cleanup_path", message);
}

bool plain_name(const stdfs::path& component) {
  const auto& text = component.native();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

}  // namespace

// Three outcomes: true when the path exists, false when some component is missing, an error when
// the path is not acceptable. For root /p/cache and path /p/cache/a/b, the first loop matches the
// root's components and the second looks at a, then a/b, on disk.
Result<bool> checked_cleanup_path(const stdfs::path& root, const stdfs::path& path) {
  auto root_it = root.begin();
  auto path_it = path.begin();
  for (; root_it != root.end(); ++root_it, ++path_it) {
    if (root_it->empty()) continue;
    // Whole components are compared, so /p/cache2 does not pass as lying in /p/cache.
    if (path_it == path.end() || *path_it != *root_it) return unsafe("Путь очистки вне профиля");
  }
  stdfs::path walked = root;
  for (; path_it != path.end(); ++path_it) {
    if (path_it->empty()) continue;  // a trailing separator
    if (!plain_name(*path_it)) return unsafe("Недопустимый путь очистки");
    walked /= *path_it;
    VORLANE_ASSIGN_OR_RETURN(auto kind, files::kind_of(walked));
    if (kind == files::EntryKind::missing) return false;
    if (kind == files::EntryKind::symlink) return unsafe("Каталог подменён ссылкой");
  }
  return true;
}

// Walks with an explicit stack, so deep trees do not use up the call stack.
Result<std::uint64_t> cleanup_dir_size(const stdfs::path& root, const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(bool exists, checked_cleanup_path(root, path));
  if (!exists) return std::uint64_t{0};
  std::uint64_t total = 0;
  std::vector<stdfs::path> stack{path};
  while (!stack.empty()) {
    auto current = std::move(stack.back());
    stack.pop_back();
    VORLANE_ASSIGN_OR_RETURN(auto kind, files::kind_of(current));
    if (kind == files::EntryKind::regular) {
      // A file that vanished during the walk frees nothing.
      auto size = files::regular_size(current);
      if (!size && size.error().code == "file_not_found") continue;
      if (!size) return std::unexpected(std::move(size).error());
      // The sum stops at the largest value instead of wrapping to a small one.
      total = vorlane_model::numeric::saturating_add(total, *size);
      continue;
    }
    // Links and special files add nothing and are not followed.
    if (kind != files::EntryKind::directory) continue;
    auto entries = files::list(current);
    if (!entries && entries.error().code == "file_not_found") continue;
    if (!entries) return std::unexpected(std::move(entries).error());
    for (const auto& entry : *entries) stack.push_back(current / entry.name);
  }
  return total;
}

Result<bool> remove_checked(const stdfs::path& root, const stdfs::path& path) {
  VORLANE_ASSIGN_OR_RETURN(bool exists, checked_cleanup_path(root, path));
  if (!exists) return false;
  VORLANE_TRY(files::remove_tree(path));
  return true;
}

}  // namespace vorlane_host::maintenance
