/*
 * Records a work folder on disk so that recover() can delete it while its journal still exists.
 * The folder's path goes into a fresh journal file, and the journal's file name goes into a marker
 * inside the folder; recover() deletes only when the two agree. Order matters: both files are
 * flushed before the folders holding them are synced, and the journal is kept only after all of
 * that has succeeded. Until then an early return unlinks it.
 */
#include "vorlane_desktop/export_recovery/export_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "bounded_read.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::export_recovery {

namespace fs = vorlane_model::fs;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::NativePathV1;

namespace {

// Private: the journal drives a recursive delete at the next start.
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

// The new journal file, unlinked again unless the recording completed.
class PendingJournal {
 public:
  PendingJournal(std::filesystem::path path, fs::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  // The moved-from object is marked kept, so its destructor leaves the path alone. Otherwise,
  // handing the journal out of create_journal_file would delete the file just created.
  PendingJournal(PendingJournal&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        kept_(std::exchange(other.kept_, true)) {}
  PendingJournal(const PendingJournal&) = delete;
  PendingJournal& operator=(const PendingJournal&) = delete;
  ~PendingJournal() {
    fd_.reset();
    if (!kept_) (void)fs::file_system().unlink(path_);
  }
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  std::filesystem::path keep() {
    kept_ = true;
    return path_;
  }

 private:
  std::filesystem::path path_;
  fs::UniqueFd fd_;
  bool kept_ = false;
};

Result<PendingJournal> create_journal_file(const std::filesystem::path& journal_folder) {
  VORLANE_ASSIGN_OR_RETURN(auto fresh,
                           fs::create_fresh_file(journal_folder, kJournalPrefix, kPrivateFile));
  return PendingJournal(std::move(fresh.path), std::move(fresh.fd));
}

// Flushing a file does not by itself make its directory entry durable. The journal folder holds
// the journal's entry, the work folder the marker's, and the parent the work folder's own.
Result<void> sync_folders(const std::filesystem::path& journal_folder,
                          const std::filesystem::path& work_folder) {
  VORLANE_TRY(fs::sync_directory(journal_folder));
  VORLANE_TRY(fs::sync_directory(work_folder));
  const auto parent = work_folder.parent_path();
  return fs::sync_directory(parent.empty() ? work_folder : parent);
}

}  // namespace

// Writes the name with nothing added, since recover() compares the whole content with the
// journal's file name. The work folder must already exist, as O_CREAT makes just the file; O_TRUNC
// drops what an earlier marker held.
Result<void> write_owner_marker(const std::filesystem::path& work_folder,
                                std::string_view journal_name) {
  auto fd =
      fs::file_system().open(work_folder / kOwnerMarker,
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  VORLANE_ASSIGN_OR_RETURN(auto marker, fs::as_result(std::move(fd)));
  VORLANE_TRY(fs::write_all(marker.get(), journal_name));
  return fs::full_flush(marker.get());
}

// recover() acts only on an absolute path whose last component begins with kWorkFolderPrefix, so a
// folder recorded in another form stays in place.
Result<std::filesystem::path> record(const std::filesystem::path& journal_folder,
                                     const std::filesystem::path& work_folder) {
  VORLANE_TRY(fs::create_folders(journal_folder, kPrivateFolder));
  VORLANE_ASSIGN_OR_RETURN(auto kind, fs::entry_kind(journal_folder));
  if (kind != fs::EntryKind::folder)
    return fail("export_journal_invalid", "Каталог восстановления экспорта недоступен");
  VORLANE_ASSIGN_OR_RETURN(auto journal, create_journal_file(journal_folder));
  VORLANE_ASSIGN_OR_RETURN(auto native, NativePathV1::from_path(work_folder));
  VORLANE_TRY(fs::write_all(journal.fd(), vorlane_model::json::to_compact(native)));
  VORLANE_TRY(fs::full_flush(journal.fd()));
  // The marker holds the journal's generated name, so the journal file has to exist first.
  VORLANE_TRY(write_owner_marker(work_folder, journal.path().filename().string()));
  VORLANE_TRY(sync_folders(journal_folder, work_folder));
  return journal.keep();
}

}  // namespace vorlane_desktop::export_recovery
