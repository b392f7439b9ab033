/*
 * Exports one package so that the result appears under its final name only when it is complete.
 * place settles the name and the folder, a private work folder is made inside that destination and
 * entered in the journal, and publish fills a subfolder there, flushes it and renames it into
 * place. Keeping the work folder inside the destination lets the result be moved by a rename
 * instead of a copy. The journal entry is deleted only after the work folder is gone, so a folder
 * left behind still has its record.
 */
#include "vorlane_desktop/export_jobs/export_package.hpp"

#include <string>

#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_desktop/export_jobs/result_name.hpp"
#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/held_folder.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/text/white_space.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_desktop::export_jobs {

namespace fs = vorlane_model::fs;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_module_contracts::export_::export_result_invalid;
using vorlane_module_contracts::wire::NativePathV1;

namespace {

// The result folder keeps the user's umask; only the work folder around it
// is private.
constexpr mode_t kResultMode = 0777;

std::unexpected<vorlane_model::error::AppError> destination_exists() {
  return fail("export_destination_exists", "Результат с таким именем уже существует");
}

// The hidden work folder, removed with its content when dropped unless
// `remove` already tried.
class WorkFolder {
 public:
  // Takes over the folder at this path; an empty path means there is nothing left to remove.
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
  // A copy would be a second owner that removes the same folder.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    if (!path_.empty()) (void)fs::remove_tree(path_);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // One attempt; a folder that could not go is left to the journal, with
  // its owner marker written again, since the removal may have taken it
  // before it stopped.
  [[nodiscard]] bool remove(const std::filesystem::path& journal) {
    // Emptied before the attempt, so the destructor does not try again, whatever the outcome.
    const auto path = std::exchange(path_, {});
    if (fs::remove_tree(path)) return true;
    (void)export_recovery::write_owner_marker(path, journal.filename().string());
    // Tells the caller to keep the journal entry.
    return false;
  }

 private:
  std::filesystem::path path_;
};

// Where and under what name one result goes.
struct Placement {
  std::filesystem::path destination;  // canonical
  std::string name;
  // True when the caller chose the name: a taken name is then an error, while a default name moves
  // on to a numbered variant.
  bool given = false;
};

Result<void> write_pair(const ExportTarget& target, const PackageToExport& package,
                        const std::filesystem::path& pair, const CancelToken& cancel,
                        const ProgressCallback& progress) {
  // A target without a module exporter is written by the built-in DSL writer instead.
  if (ModuleExporter* exporter = target.exporter()) {
    const auto& metadata = package.manifest.package;
    VORLANE_ASSIGN_OR_RETURN(auto source, NativePathV1::from_path(package.folder));
    VORLANE_ASSIGN_OR_RETURN(auto output, NativePathV1::from_path(pair));
    // Names the package by id, version and content hash besides its path, and `pair` as the place
    // for the output.
    vorlane_module_contracts::export_::ExportGrantV1 grant{
        std::move(source), metadata.dictionary_id, metadata.dictionary_version,
        package.manifest.content_sha256, std::move(output)};
    VORLANE_TRY(exporter->run(grant, cancel, false, progress));
    return {};
  }
  VORLANE_ASSIGN_OR_RETURN(auto reader,
                           vorlane_storage::package::PackageReader::open(package.folder));
  return dsl_export::write(reader, pair, cancel, progress);
}

// The exclusive rename, to the next free variant when no name was given.
Result<std::filesystem::path> move_into_place(const std::filesystem::path& pair,
                                              const Placement& placement,
                                              const CancelToken& cancel) {
  // If "Word" is taken, the next tries are "Word (2)" and "Word (3)": the number is added to the
  // plain name each time, not to the last variant.
  auto target = placement.destination / placement.name;
  for (std::uint64_t counter = 2;; ++counter) {
    // The rename itself finds out whether the name is free, which leaves no gap between looking
    // and moving in which another program could take it.
    auto moved = fs::rename_exclusive(pair, target);
    if (moved) return target;
    // Tells a taken name from other failures: if nothing stands at the target, the rename failed
    // for a reason of its own, and that error is returned.
    VORLANE_ASSIGN_OR_RETURN(bool taken, occupied(target));
    if (!taken) return std::unexpected(moved.error());
    if (placement.given) return destination_exists();
    // Many taken names can make this loop long, so each new try can be cancelled.
    VORLANE_TRY(cancel.check());
    target = placement.destination / (placement.name + " (" + std::to_string(counter) + ")");
  }
}

Result<std::filesystem::path> publish(const ExportTarget& target, const PackageToExport& package,
                                      const std::filesystem::path& work, const Placement& placement,
                                      const CancelToken& cancel, const ProgressCallback& progress) {
  const auto pair = work / "pair";
  VORLANE_TRY(fs::as_result(fs::file_system().mkdir(pair, kResultMode)));
  // An export module may rename what lies in the work folder: what is
  // published must be the folder made here, which its run verified.
  VORLANE_ASSIGN_OR_RETURN(const auto held, fs::hold_folder(pair, export_result_invalid()));
  VORLANE_TRY(write_pair(target, package, pair, cancel, progress));
  fs::step("export.pair.written");
  VORLANE_TRY(cancel.check());
  // Flushed before the rename, so that the final name is not given to a folder whose entries may
  // not be on the disk yet.
  VORLANE_TRY(fs::full_flush(held.fd.get()));
  // The last regular chance to cancel; after this, the token is looked at again only when a name
  // turns out to be taken.
  VORLANE_TRY(cancel.check());
  // Compared after all writing and just before the move, because the rename goes by path and would
  // publish whatever folder bears that name by then.
  VORLANE_ASSIGN_OR_RETURN(const bool same, fs::still_named(pair, held));
  if (!same) return fail(export_result_invalid());
  fs::step("export.pair.flushed");
  VORLANE_ASSIGN_OR_RETURN(auto published, move_into_place(pair, placement, cancel));
  // The result now stands under its final name, so the directory sync that follows may fail
  // without failing the export.
  fs::step("export.published");
  (void)fs::sync_directory(placement.destination);
  return published;
}

Result<Placement> place(const PackageToExport& package, const std::filesystem::path& destination,
                        const std::optional<std::string>& name, const CancelToken& cancel) {
  const auto default_name = export_folder_name(package.manifest.package.metadata.title);
  VORLANE_TRY(cancel.check());
  Placement placement;
  placement.given = name.has_value();
  // Trimmed before the check, so a given name of blanks alone is judged as an empty one.
  placement.name = std::string(vorlane_model::text::trim_white_space(name ? *name : default_name));
  if (invalid_name(placement.name))
    return fail("export_name_invalid", "Некорректное имя результата");
  // Resolved once, so that the work folder, the check for a taken name and the final rename all
  // use the same folder.
  VORLANE_ASSIGN_OR_RETURN(placement.destination, fs::canonical_path(destination));
  // Spares a whole export when the chosen name is already taken. It settles nothing, as the name
  // can still be taken later; the exclusive rename decides.
  if (placement.given) {
    VORLANE_ASSIGN_OR_RETURN(bool taken, occupied(placement.destination / placement.name));
    if (taken) return destination_exists();
  }
  return placement;
}

}  // namespace

Result<std::filesystem::path> export_package(const ExportTarget& target,
                                             const PackageToExport& package,
                                             const std::filesystem::path& destination,
                                             const std::optional<std::string>& name,
                                             const std::filesystem::path& journal_folder,
                                             const CancelToken& cancel,
                                             const ProgressCallback& progress) {
  // Nothing has been created yet, so a bad or taken name leaves no trace in the destination.
  VORLANE_ASSIGN_OR_RETURN(auto placement, place(package, destination, name, cancel));
  VORLANE_ASSIGN_OR_RETURN(
      auto work_path,
      fs::create_private_temp_folder(placement.destination, export_recovery::kWorkFolderPrefix));
  // Owns the folder from here on, so it is removed even when the journal entry cannot be written.
  WorkFolder work(std::move(work_path));
  VORLANE_ASSIGN_OR_RETURN(auto journal, export_recovery::record(journal_folder, work.path()));
  fs::step("export.journal.recorded");
  // Kept and not returned at once, so the cleanup below runs after a failure as well. After a
  // success the result has already been moved out of the work folder and is not touched.
  auto outcome = publish(target, package, work.path(), placement, cancel, progress);
  if (work.remove(journal)) {
    (void)fs::file_system().unlink(journal);
    fs::step("export.work.removed");
  }
  // A work folder that could not be removed does not change the outcome.
  return outcome;
}

}  // namespace vorlane_desktop::export_jobs
