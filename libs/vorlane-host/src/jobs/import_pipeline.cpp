/*
 * Takes an import job from its source to a searchable, active dictionary version. run_import gets
 * a verified published package, indexes its headwords, activates it in the catalog and then
 * indexes its full text. Progress is saved in the job record after each step, but what a repeated
 * run can skip is decided by the package folders on disk and by the catalog. Packages are built in
 * the job's staging folder and published from there, and the cancel token is checked between the
 * steps as well as handed to the long ones.
 */
#include "vorlane_host/jobs/import_pipeline.hpp"

#include "../host/engine_files.hpp"
#include "vorlane_host/host/inner.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_host/jobs/job_sink.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_storage/package/package_builder.hpp"

namespace vorlane_host::jobs {

namespace stdfs = std::filesystem;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::jobs::JobStage;
using vorlane_model::jobs::JobUnit;
using vorlane_storage::package::PackageReader;
using vorlane_storage::package::PreparedPackage;

namespace {

// Where one walk of an import keeps its files.
struct JobPaths {
  // A manifest.json in this folder or in the staged one is what marks that package as complete
  // enough to verify.
  stdfs::path version;  // the published package folder
  stdfs::path job;      // staging/<job id>
  stdfs::path staged;   // staging/<job id>/package
};

Result<bool> has_manifest(const stdfs::path& folder) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, files::kind_of(folder / "manifest.json"));
  // A missing manifest, or a folder of that name, answers false; only a failed lookup is an error.
  return kind == files::EntryKind::regular;
}

// Opens the staged package, verifies it and checks that it is the dictionary and version the job
// asks for. The staging folder is named after the job, so its path alone does not prove what is
// inside.
Result<PreparedPackage> verified_staged(const StoredJob& job, const stdfs::path& staged) {
  VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open(staged));
  VORLANE_TRY(reader.verify());
  const auto& package = reader.manifest().package;
  if (package.dictionary_id != job.snapshot.dictionary_id ||
      package.dictionary_version != job.snapshot.dictionary_version)
    return fail("dictionary_mismatch", "Временный пакет не соответствует задаче");
  return PreparedPackage{staged, reader.manifest()};
}

// Drops the value update_job answers and passes on only its success or error.
Result<void> flag(Inner& inner, const std::string& job_id, const Inner::Change& change) {
  VORLANE_TRY(inner.update_job(job_id, change));
  return {};
}

// The active version's reader, as the builder's parent; none when there is
// none or it cannot be opened.
std::optional<PackageReader> parent_reader(const Inner& inner,
                                           const vorlane_storage::catalog::CatalogSnapshot& snap,
                                           const std::string& dictionary_id) {
  // The first entry for the dictionary decides. If its package has no path or cannot be opened,
  // the build goes on without a parent instead of failing.
  for (const auto& version : snap.dictionaries) {
    if (version.dictionary_id != dictionary_id) continue;
    auto folder = inner.packages.path(version.dictionary_id, version.dictionary_version);
    if (!folder) return std::nullopt;
    auto reader = PackageReader::open(*folder);
    if (!reader) return std::nullopt;
    return std::move(*reader);
  }
  return std::nullopt;
}

// Empties the record's diagnostics and its archive, and notes the base
// version the new package is built against.
Result<vorlane_storage::catalog::CatalogSnapshot> start_build(Inner& inner,
                                                              const std::string& job_id,
                                                              const StoredJob& job) {
  // The active version is read before the importer starts, so that activate can later tell whether
  // another version became active during the build.
  VORLANE_ASSIGN_OR_RETURN(auto snap, inner.catalog->snapshot());
  VORLANE_ASSIGN_OR_RETURN(auto active, inner.catalog->active_version(job.snapshot.dictionary_id));
  VORLANE_TRY(inner.update_job_with_diagnostics(
      job_id,
      [&](StoredJob& record) -> Result<void> {
        // An empty value is recorded too: it means that no version was active, and activate
        // compares it in the same way.
        record.base_version = active;
        record.snapshot.diagnostics.clear();
        record.snapshot.diagnostic_count = 0;
        return {};
      },
      std::nullopt));
  return snap;
}

Result<PreparedPackage> run_importer(const std::shared_ptr<Inner>& inner, const StoredJob& job,
                                     const manifest::ImportBinding& binding,
                                     const vorlane_model::import::SourceSelection& source,
                                     const JobPaths& paths, const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto snap, start_build(*inner, job.snapshot.job_id, job));
  // Declared before the builder, which is given only a pointer to it, so that the reader outlives
  // the builder.
  auto parent = parent_reader(*inner, snap, job.snapshot.dictionary_id);
  VORLANE_ASSIGN_OR_RETURN(auto builder, vorlane_storage::package::PackageBuilder::create(
                                             paths.staged,
                                             import_metadata(binding, job.snapshot.dictionary_id,
                                                             job.snapshot.dictionary_version),
                                             parent ? &*parent : nullptr));
  builder.set_cancel_token(cancel);
  JobSink sink(inner, job.snapshot.job_id, builder);
  // The result is not tested at once, because the diagnostics still held by the sink have to be
  // saved first.
  auto summary = inner->executor->execute(binding, source, job.options, sink, cancel);
  // The diagnostics reach the record even when the import failed.
  auto flushed = sink.flush_diagnostics();
  // The importer's own error goes before a failed flush, so that the user sees the cause of the
  // failure.
  if (!summary) return std::unexpected(std::move(summary).error());
  VORLANE_TRY(flushed);
  // Catches a cancel that the importer did not act on, before the package is finished.
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(auto prepared, std::move(builder).finish());
  // The finished package's own count: the summary is only the importer's word.
  const std::uint64_t entries = prepared.manifest.entries;
  // Stage, counts and flag go into one update, so the record never shows package_verified with the
  // counts of an earlier stage.
  VORLANE_TRY(flag(*inner, job.snapshot.job_id, [&](StoredJob& record) -> Result<void> {
    record.snapshot.stage = JobStage::package_verified;
    record.snapshot.completed = entries;
    record.snapshot.total = entries;
    record.snapshot.unit = JobUnit::entries;
    record.package_verified = true;
    return {};
  }));
  return prepared;
}

// Builds the package from the job's source, starting from empty staging folders. The binding is
// checked first, so a disabled importer is refused before anything is removed.
Result<PreparedPackage> build_package(const std::shared_ptr<Inner>& inner, const StoredJob& job,
                                      const JobPaths& paths, const CancelToken& cancel) {
  const auto binding = job.import_binding.value_or(legacy_import_binding());
  VORLANE_TRY(inner->check_import_enabled(binding));
  const auto& job_id = job.snapshot.job_id;
  VORLANE_TRY(inner->stage(job_id, JobStage::preparing, 0, std::nullopt, JobUnit::bytes));
  // A staged package without a manifest is a build that stopped half-way.
  VORLANE_TRY(files::remove_tree(paths.staged));
  if (!job.source) return fail("source_not_found", "Для задачи не сохранён источник");
  // A copy, because the scratch folder belongs to this run and not to the stored job.
  auto source = *job.source;
  source.scratch_dir = paths.job / "sources";
  // Files left by an earlier run would otherwise mix with those the importer unpacks now.
  VORLANE_TRY(files::remove_tree(source.scratch_dir));
  return run_importer(inner, job, binding, source, paths, cancel);
}

// The package this run continues from, publishing a freshly built or staged
// one; answers the published package.
Result<PreparedPackage> published_package(const std::shared_ptr<Inner>& inner, const StoredJob& job,
                                          const JobPaths& paths, const CancelToken& cancel) {
  const auto& id = job.snapshot.dictionary_id;
  const auto& version = job.snapshot.dictionary_version;
  // The furthest result is looked for first. If a run stopped after publishing but before
  // activation, the next one finds manifest.json in the version folder, verifies that package and
  // goes on to indexing without calling the importer.
  VORLANE_ASSIGN_OR_RETURN(bool published, has_manifest(paths.version));
  if (published) return verified_published(*inner, id, version);
  VORLANE_ASSIGN_OR_RETURN(bool staged, has_manifest(paths.staged));
  PreparedPackage prepared;
  if (staged) {
    // A staged package is verified again, since it may come from an earlier run; a failure here
    // ends the run and does not start a rebuild.
    VORLANE_ASSIGN_OR_RETURN(prepared, verified_staged(job, paths.staged));
  } else {
    VORLANE_ASSIGN_OR_RETURN(prepared, build_package(inner, job, paths, cancel));
  }
  // The last check before the package leaves the staging folder for its published place.
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(auto moved, inner->packages.publish(prepared));
  vorlane_model::fs::step("import.published");
  // Set only after publish has succeeded. If the run stops between the two, the record lags behind
  // the disk, which does no harm here because a repeated run looks for the manifest and not for
  // this flag.
  VORLANE_TRY(flag(*inner, job.snapshot.job_id, [](StoredJob& record) -> Result<void> {
    record.snapshot.stage = JobStage::package_published;
    record.published = true;
    return {};
  }));
  return moved;
}

// The callback holds references to `inner` and `job_id`, so it must not be kept beyond the
// indexing call it is made for. An error from saving the stage is returned to the indexer through
// it.
vorlane_search::index::ProgressCallback progress_of(Inner& inner, const std::string& job_id,
                                                    JobStage stage) {
  return [&inner, &job_id, stage](std::uint64_t done, std::uint64_t total) -> Result<void> {
    return inner.stage(job_id, stage, done, total, JobUnit::entries);
  };
}

// Runs before activation, so that a version becomes active only when its headwords can already be
// found. The flag is saved after the index call has succeeded.
Result<void> index_headwords(Inner& inner, const std::string& job_id, PackageReader& reader,
                             const std::string& generation, const CancelToken& cancel) {
  const std::uint64_t n = reader.manifest().entries;
  VORLANE_TRY(inner.stage(job_id, JobStage::indexing_headwords, 0, n, JobUnit::entries));
  VORLANE_TRY(inner.search_index->prepare_headwords_with_progress(
      reader, generation, cancel, progress_of(inner, job_id, JobStage::indexing_headwords)));
  return flag(inner, job_id, [](StoredJob& record) -> Result<void> {
    record.snapshot.stage = JobStage::headwords_verified;
    record.headwords_verified = true;
    return {};
  });
}

// Makes the published package the active version of its dictionary. It may be repeated: a version
// that the catalog already lists is left alone and counts as success, which lets a run that
// stopped during full-text indexing pass through here again.
Result<void> activate(Inner& inner, const StoredJob& job, const PreparedPackage& published,
                      const CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  const auto& id = job.snapshot.dictionary_id;
  const auto& version = job.snapshot.dictionary_version;
  VORLANE_ASSIGN_OR_RETURN(auto snap, inner.catalog->snapshot());
  for (const auto& active : snap.dictionaries)
    if (active.dictionary_id == id && active.dictionary_version == version) return {};
  VORLANE_ASSIGN_OR_RETURN(auto active, inner.catalog->active_version(id));
  // Loaded afresh because `job` was read before start_build saved the base version, so its own
  // copy may be out of date.
  VORLANE_ASSIGN_OR_RETURN(auto record, inner.load_job(job.snapshot.job_id));
  // With base version 1 and version 2 being imported, a catalog that by now has version 3 active
  // gives a conflict; going on would replace version 3 with a package built against version 1.
  if (record.base_version != active)
    return fail("version_conflict",
                "После подготовки пакета словарь изменился; выполните новый импорт");
  const std::uint64_t n = published.manifest.entries;
  VORLANE_TRY(inner.stage(job.snapshot.job_id, JobStage::activating, n, n, JobUnit::entries));
  // Held over both the catalog change and the swap of the in-memory snapshot, so that nobody who
  // takes this lock sees one without the other.
  std::unique_lock lock(inner.snapshot_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto fresh, inner.catalog->activate(job.snapshot.job_id, published));
  vorlane_model::fs::step("import.activated");
  // Replaced only after the catalog has accepted the activation; on an error the old snapshot
  // stays in use.
  inner.snapshot = std::move(fresh);
  inner.refresh_typos();
  return {};
}

// Runs when the version is already active. A failure or a cancel here fails the job but does not
// undo the activation.
Result<void> index_fulltext(Inner& inner, const std::string& job_id, PackageReader& reader,
                            const std::string& generation, const CancelToken& cancel) {
  const std::uint64_t n = reader.manifest().entries;
  // Saved as a stage of its own, so that the record tells an active version still waiting for full
  // text from one being indexed.
  VORLANE_TRY(inner.stage(job_id, JobStage::active_fts_pending, 0, n, JobUnit::entries));
  VORLANE_TRY(inner.stage(job_id, JobStage::indexing_fts, 0, n, JobUnit::entries));
  VORLANE_TRY(inner.search_index->prepare_fulltext_with_progress(
      reader, generation, cancel, progress_of(inner, job_id, JobStage::indexing_fts)));
  // The job counts as ready only after this save, so an error in it is an error of the whole
  // import.
  return inner.stage(job_id, JobStage::ready, n, n, JobUnit::entries);
}

// Answers null for a binding of another kind; the pointer is valid only as long as `binding` is.
const manifest::ImportBinding::Module* module_of(const manifest::ImportBinding& binding) {
  return std::get_if<manifest::ImportBinding::Module>(&binding.variant);
}

}  // namespace

// Every step relies on the one before, and the first error ends the run with the results so far
// left in place. A later run loads the record again and continues from what it finds.
Result<void> run_import(const std::shared_ptr<Inner>& inner, const std::string& job_id,
                        const CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(auto job, inner->load_job(job_id));
  JobPaths paths;
  VORLANE_ASSIGN_OR_RETURN(paths.version, inner->packages.path(job.snapshot.dictionary_id,
                                                               job.snapshot.dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(paths.job, inner->job_root(job_id));
  paths.staged = paths.job / "package";
  VORLANE_ASSIGN_OR_RETURN(auto published, published_package(inner, job, paths, cancel));
  VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open(published.path));
  // Asked for once, so that headwords and full text are prepared for the same generation.
  VORLANE_ASSIGN_OR_RETURN(auto generation, inner->search_index->active_generation());
  VORLANE_TRY(index_headwords(*inner, job_id, reader, generation, cancel));
  VORLANE_TRY(activate(*inner, job, published, cancel));
  VORLANE_TRY(index_fulltext(*inner, job_id, reader, generation, cancel));
  // The staged input is of no further use; a leftover is swept by clean-up.
  (void)files::remove_tree(paths.job / "input");
  return {};
}

// Names the importer in the package's metadata, from the module reference or from the legacy
// capability.
vorlane_model::package::PackageMetadata import_metadata(const manifest::ImportBinding& binding,
                                                        const std::string& dictionary_id,
                                                        const std::string& dictionary_version) {
  auto metadata = vorlane_model::package::PackageMetadata::make(dictionary_id, dictionary_version);
  if (const auto* module = module_of(binding)) {
    metadata.importer_id = module->module_ref.id.str();
    metadata.importer_version = module->module_ref.version.text();
    return metadata;
  }
  // std::get throws if the binding is neither of the two kinds, so a new kind needs its own branch
  // here.
  const auto& legacy = std::get<manifest::ImportBinding::LegacyBuiltin>(binding.variant);
  metadata.importer_id = legacy.capability_id;
  metadata.importer_version = legacy.capability_version;
  return metadata;
}

// Opens a published package and compares its dictionary and version with those asked for. It does
// not call verify; verified_published adds that.
Result<PackageReader> published_reader(const Inner& inner, const std::string& dictionary_id,
                                       const std::string& dictionary_version) {
  VORLANE_ASSIGN_OR_RETURN(auto folder, inner.packages.path(dictionary_id, dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open(folder));
  const auto& package = reader.manifest().package;
  if (package.dictionary_id != dictionary_id || package.dictionary_version != dictionary_version)
    return fail("dictionary_mismatch", "Пакет не соответствует каталогу");
  return reader;
}

Result<PreparedPackage> verified_published(const Inner& inner, const std::string& dictionary_id,
                                           const std::string& dictionary_version) {
  VORLANE_ASSIGN_OR_RETURN(auto reader, published_reader(inner, dictionary_id, dictionary_version));
  VORLANE_TRY(reader.verify());
  return PreparedPackage{reader.path(), reader.manifest()};
}

// Tells whether a run could continue without the importer, looking in the same order as
// published_package. A package that is present but fails verification is an error and not false,
// so callers must not read an error as "nothing there".
Result<bool> has_complete_package(const Inner& inner, const StoredJob& job) {
  const auto& id = job.snapshot.dictionary_id;
  const auto& version = job.snapshot.dictionary_version;
  VORLANE_ASSIGN_OR_RETURN(auto folder, inner.packages.path(id, version));
  VORLANE_ASSIGN_OR_RETURN(bool published, has_manifest(folder));
  if (published) {
    VORLANE_TRY(verified_published(inner, id, version));
    return true;
  }
  VORLANE_ASSIGN_OR_RETURN(auto job_folder, inner.job_root(job.snapshot.job_id));
  VORLANE_ASSIGN_OR_RETURN(bool staged, has_manifest(job_folder / "package"));
  if (!staged) return false;
  VORLANE_TRY(verified_staged(job, job_folder / "package"));
  return true;
}

}  // namespace vorlane_host::jobs
