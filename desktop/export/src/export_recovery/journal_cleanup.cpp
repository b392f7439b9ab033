#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::export_recovery {

namespace fs = vorlane_model::fs;
using vorlane_module_contracts::wire::NativePathV1;

namespace {

// The whole content of `name` inside the open folder `folder`, when it is a
// regular file (not a link, opened without blocking) of at most `limit`
// bytes. Nothing for anything else or any failure.
std::optional<std::string> read_small_file_at(int folder, const std::filesystem::path& name,
                                              std::size_t limit) {
  auto fd =
      fs::file_system().open_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (!fd) return std::nullopt;
  auto info = fs::file_system().fstat(fd->get());
  if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
  auto content = fs::read_bounded(fd->get(), limit, vorlane_model::error::AppError("", ""));
  if (!content) return std::nullopt;
  return std::move(*content);
}

bool named_with(const std::string& name, std::string_view prefix) {
  return vorlane_model::text::is_valid_utf8(name) && name.starts_with(prefix);
}

// The same path component by component; repeated separators and "."
// components do not count, ".." does.
bool same_components(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto significant = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path)
      if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
  };
  return significant(left) == significant(right);
}

// The work folder a journal file names, when it is one by its form:
// absolute, its last component beginning with the work-folder prefix.
std::optional<std::filesystem::path> recorded_folder(int journal, const std::string& name) {
  auto text = read_small_file_at(journal, name, kMaxJournalBytes);
  if (!text) return std::nullopt;
  auto record = vorlane_model::json::from_text<NativePathV1>(*text);
  if (!record) return std::nullopt;
  auto path = record->to_path();
  if (!path || !path->is_absolute()) return std::nullopt;
  if (!named_with(path->filename().string(), kWorkFolderPrefix)) return std::nullopt;
  return std::move(*path);
}

// The folder's parent and the folder itself, opened once the folder proved
// to be a real folder at its canonical place.
struct OpenedFolder {
  fs::UniqueFd parent;
  fs::UniqueFd folder;
  std::filesystem::path name;
};

std::optional<OpenedFolder> open_checked(const std::filesystem::path& path) {
  auto canonical = fs::canonical_path(path);
  if (!canonical || !same_components(*canonical, path)) return std::nullopt;
  auto parent = fs::open_folder_no_follow(canonical->parent_path());
  if (!parent) return std::nullopt;
  const auto name = canonical->filename();
  auto folder = fs::file_system().open_at(parent->get(), name,
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (!folder) return std::nullopt;
  return OpenedFolder{std::move(*parent), std::move(*folder), name};
}

// Whether `name` in `parent` is still the folder open as `folder`.
bool still_the_folder(const OpenedFolder& opened) {
  auto held = fs::file_system().fstat(opened.folder.get());
  auto named = fs::file_system().stat_at(opened.parent.get(), opened.name, AT_SYMLINK_NOFOLLOW);
  return held && named && S_ISDIR(named->st_mode) && held->st_dev == named->st_dev &&
         held->st_ino == named->st_ino;
}

// Removes the folder through its descriptor; true when it is gone.
bool remove_opened(const OpenedFolder& opened) {
  if (!fs::remove_folder_content(opened.folder.get())) return false;
  if (!still_the_folder(opened)) return false;
  return fs::file_system().unlink_at(opened.parent.get(), opened.name, AT_REMOVEDIR).has_value();
}

void recover_entry(int journal, const std::string& name) {
  if (!named_with(name, kJournalPrefix)) return;
  auto path = recorded_folder(journal, name);
  if (!path) return;
  auto opened = open_checked(*path);
  if (!opened) return;
  auto marker = read_small_file_at(opened->folder.get(), kOwnerMarker, kMaxMarkerBytes);
  if (!marker || *marker != name) return;
  fs::step("export.recovery.checked");
  if (!remove_opened(*opened)) return;
  (void)fs::file_system().unlink_at(journal, name, 0);
}

}  // namespace

void recover(const std::filesystem::path& journal_folder) {
  auto journal = fs::open_folder_no_follow(journal_folder);
  if (!journal) return;
  auto entries = fs::file_system().list_folder(journal->get());
  if (!entries) return;
  for (const auto& entry : *entries) recover_entry(journal->get(), entry.name);
}

}  // namespace vorlane_desktop::export_recovery
