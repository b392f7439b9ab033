#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

// The engine's few file-system needs beyond the shared primitives, kept in
// one place so that they move onto the shared seam as one piece.
namespace vorlane_host::files {

enum class EntryKind { missing, directory, regular, symlink, other };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

// What the name itself is; a symbolic link is never followed.
[[nodiscard]] vorlane_model::error::Result<EntryKind> kind_of(const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> regular_size(
    const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<std::vector<DirEntry>> list(
    const std::filesystem::path& folder);
// Creates the folder and its missing parents (mode 0777 before the umask).
[[nodiscard]] vorlane_model::error::Result<void> create_folders(
    const std::filesystem::path& folder);
// Creates one new folder; fails when anything exists there.
[[nodiscard]] vorlane_model::error::Result<void> create_folder(const std::filesystem::path& folder);
// Removes an empty folder; ENOTEMPTY and the like are errors.
[[nodiscard]] vorlane_model::error::Result<void> remove_empty_folder(
    const std::filesystem::path& folder);
// Removes a tree without ever following a symbolic link: every level is
// opened relative to its parent's descriptor with O_NOFOLLOW, so a link
// planted inside is removed as a link and nothing outside is touched. A
// missing path is success.
[[nodiscard]] vorlane_model::error::Result<void> remove_tree(const std::filesystem::path& path);
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> canonical(
    const std::filesystem::path& path);
// A new folder `<parent>/<prefix>` plus six random letters and digits.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> create_temp_folder(
    const std::filesystem::path& parent, std::string_view prefix);

}  // namespace vorlane_host::files
