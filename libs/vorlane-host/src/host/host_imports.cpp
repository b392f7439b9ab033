/*
 * Turns files chosen by the user into a queued import job. register_import_source checks the paths
 * and keeps the selection under a new token; start_import_with_binding exchanges the token for a
 * job, moves an attached workspace into the job's folder, stores the record and only then queues
 * it. The table of registrations is shared under sources_mutex, which is taken after the writer
 * guard where both are needed. The remaining queries are passed on to the executor.
 */
#include "engine_files.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_storage/identifier.hpp"

namespace vorlane_host {

namespace stdfs = std::filesystem;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::SourceFingerprint;
using vorlane_model::import::SourceSelection;
using vorlane_model::jobs::JobStage;

namespace {

constexpr std::string_view kImportCapability = "import.dsl";

// Replaces one selected path by its canonical form, refusing a link; the
// fingerprints naming the path as given follow it.
Result<void> canonicalise(stdfs::path& path, std::vector<SourceFingerprint>& fingerprints) {
  VORLANE_ASSIGN_OR_RETURN(auto kind, files::kind_of(path));
  // kind_of reports a missing path as a kind and not as an error, so the error is made here.
  if (kind == files::EntryKind::missing) return std::unexpected(AppError::from_errno(ENOENT));
  if (kind == files::EntryKind::symlink)
    return fail("unsafe_resource_path", "Выберите обычный файл или каталог");
  VORLANE_ASSIGN_OR_RETURN(auto canonical, files::canonical(path));
  // Must run while path still has the form it was given in. The comparison is by text, so
  // /data/./a.dsl and /data/a.dsl match.
  for (auto& fingerprint : fingerprints)
    if (fingerprint.path.lexically_normal() == path.lexically_normal())
      fingerprint.path = canonical;
  path = std::move(canonical);
  return {};
}

// The same relative path under `to` when `path` lies under `from`.
void rebase(stdfs::path& path, const stdfs::path& from, const stdfs::path& to) {
  // From /s/tmp to /j/input, /s/tmp/a/b.dsl becomes /j/input/a/b.dsl, while /other/c.dsl gets a
  // relative form that starts with ".." and stays as it is. This works on text alone, so both
  // paths must be written in the same canonical form.
  auto relative = path.lexically_relative(from);
  if (relative.empty() || *relative.begin() == "..") return;
  path = to / relative;
}

// Moves a registration's workspace to `<job folder>/input`; the job folder
// is created here and removed again when the move fails.
Result<void> adopt_workspace(RegisteredSource& source, const stdfs::path& job_folder) {
  VORLANE_TRY(files::create_folder(job_folder));
  // A copy, because the old path is still needed for rebasing after the workspace has been
  // released.
  const auto workspace = source.workspace->path();
  const auto input = job_folder / "input";
  if (auto moved = vorlane_model::fs::rename_exclusive(workspace, input); !moved) {
    (void)files::remove_empty_folder(job_folder);
    return moved;
  }
  // The job folder holds the files from here on. Released only after the move has succeeded, so
  // that on an earlier failure the workspace still removes its own folder.
  source.workspace->release();
  rebase(source.selection.main, workspace, input);
  for (auto& attachment : source.selection.attachments) rebase(attachment, workspace, input);
  for (auto& fingerprint : source.fingerprints) rebase(fingerprint.path, workspace, input);
  return {};
}

// Builds the record from the selection and fingerprints and takes only the encoding from the
// request. The registration's workspace is not carried over and ends with this call, so
// adopt_workspace must have released it first; otherwise its folder would be removed.
jobs::StoredJob new_import_job(std::string job_id, std::string dictionary_id, std::string version,
                               RegisteredSource source,
                               const vorlane_model::jobs::ImportRequest& request,
                               manifest::ImportBinding binding,
                               std::optional<std::string> base_version) {
  jobs::StoredJob job;
  job.snapshot.job_id = std::move(job_id);
  job.snapshot.kind = vorlane_model::jobs::JobKind::import;
  job.snapshot.dictionary_id = std::move(dictionary_id);
  job.snapshot.dictionary_version = std::move(version);
  job.import_binding = std::move(binding);
  job.source = std::move(source.selection);
  job.options.encoding = request.encoding;
  job.sources = std::move(source.fingerprints);
  job.base_version = std::move(base_version);
  return job;
}

}  // namespace

Result<Workspace> Host::import_workspace() {
  // Canonical before the folder is made, so that paths inside it match the canonicalised selection
  // when rebase compares them.
  VORLANE_ASSIGN_OR_RETURN(auto staging, files::canonical(inner_->root / "staging"));
  VORLANE_ASSIGN_OR_RETURN(auto folder, files::create_temp_folder(staging, ".source-"));
  return Workspace(std::move(folder));
}

Result<std::string> Host::register_source(SourceSelection selection) {
  // Without a workspace nothing is moved later: the job keeps pointing at the files where they
  // are.
  return register_import_source(std::move(selection), std::nullopt, {});
}

Result<std::string> Host::register_import_source(SourceSelection selection,
                                                 std::optional<Workspace> workspace,
                                                 std::vector<SourceFingerprint> fingerprints) {
  // On any failure the workspace passed in is dropped, and with it its folder.
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Fingerprints are passed along with each path so that both change together and still name the
  // same file.
  VORLANE_TRY(canonicalise(selection.main, fingerprints));
  for (auto& attachment : selection.attachments)
    VORLANE_TRY(canonicalise(attachment, fingerprints));
  auto token = vorlane_model::id::new_uuid_v4_text();
  std::lock_guard lock(inner_->sources_mutex);
  inner_->registered_sources.insert_or_assign(
      token, RegisteredSource{std::move(selection), std::move(workspace), std::move(fingerprints)});
  return token;
}

void Host::forget_source(const std::string& token) {
  // Declared before the lock and so destroyed after it: a workspace's folder is removed from disk
  // with sources_mutex already free. An unknown token changes nothing.
  std::optional<RegisteredSource> dropped;
  std::lock_guard lock(inner_->sources_mutex);
  auto found = inner_->registered_sources.find(token);
  if (found == inner_->registered_sources.end()) return;
  dropped = std::move(found->second);
  inner_->registered_sources.erase(found);
}

Result<std::string> Host::start_import(vorlane_model::jobs::ImportRequest request) {
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  VORLANE_ASSIGN_OR_RETURN(auto binding, inner_->executor->select_binding(kImportCapability));
  return start_import_with_binding(std::move(request), std::move(binding));
}

Result<std::string> Host::start_import_with_binding(vorlane_model::jobs::ImportRequest request,
                                                    manifest::ImportBinding binding) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Repeats the check in start_import so that it also holds for a caller that brings its own
  // binding.
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  VORLANE_TRY(inner_->check_import_enabled(binding));
  VORLANE_TRY(inner_->executor->validate_binding(binding));
  // A fresh id stands for a new dictionary; an update replaces it below with the target's id, once
  // that is known to exist.
  std::string dictionary_id = vorlane_model::id::new_uuid_v4_text();
  if (request.target_dictionary_id) {
    VORLANE_TRY(vorlane_storage::validate_identifier(*request.target_dictionary_id));
    VORLANE_ASSIGN_OR_RETURN(bool exists,
                             inner_->catalog->dictionary_exists(*request.target_dictionary_id));
    if (!exists) return fail("dictionary_not_found", "Словарь для обновления не найден");
    dictionary_id = *request.target_dictionary_id;
  }
  // For an update this records which version was active when the job was made.
  VORLANE_ASSIGN_OR_RETURN(auto base, inner_->catalog->active_version(dictionary_id));
  auto job_id = vorlane_model::id::new_uuid_v4_text();
  auto version = vorlane_model::id::new_uuid_v4_text();
  std::optional<RegisteredSource> source;
  {
    // Taking the registration out under the lock lets a token start one job at most. It comes
    // after the checks above, so a request they refuse leaves the token usable; a failure further
    // down spends it.
    std::lock_guard lock(inner_->sources_mutex);
    auto found = inner_->registered_sources.find(request.source_selection_id);
    if (found == inner_->registered_sources.end())
      return fail("source_selection_expired", "Выберите исходные файлы повторно");
    source = std::move(found->second);
    inner_->registered_sources.erase(found);
  }
  VORLANE_ASSIGN_OR_RETURN(auto job_folder, inner_->job_root(job_id));
  // Remembered now, because source is moved into the job before the failure path needs to know.
  const bool moved = source->workspace.has_value();
  if (moved) VORLANE_TRY(adopt_workspace(*source, job_folder));
  source->selection.scratch_dir = job_folder / "sources";
  auto job = new_import_job(job_id, dictionary_id, version, std::move(*source), request,
                            std::move(binding), std::move(base));
  // Encoding and saving share one result, so a single clean-up covers a failure of either.
  auto value = jobs::encode_job(job);
  auto saved = value ? inner_->catalog->save_job(job_id, *value)
                     : Result<void>(std::unexpected(value.error()));
  if (!saved) {
    // Only adopt_workspace creates the job folder here, so without a workspace there is none to
    // remove. The removal's own error is dropped so that the caller gets the one that stopped the
    // import.
    if (moved) (void)files::remove_tree(job_folder);
    return std::unexpected(std::move(saved).error());
  }
  vorlane_model::fs::step("job.queued");
  {
    // Announced after the save, so that whoever hears of the job can already load it by its id.
    std::lock_guard lock(inner_->job_mutex);
    inner_->emit(job.snapshot);
  }
  VORLANE_TRY(inner_->enqueue(job_id));
  return job_id;
}

Result<manifest::ImportBinding> Host::import_binding() const {
  // Uses the same capability as start_import, so a caller can see the choice before starting a
  // job.
  return inner_->executor->select_binding(kImportCapability);
}

Result<std::vector<manifest::SourceFilter>> Host::import_source_filters() const {
  return inner_->executor->source_filters(kImportCapability);
}

Result<std::optional<std::vector<std::string>>> Host::inspect_import_archive(
    const manifest::ImportBinding& binding, const SourceSelection& selection,
    const vorlane_model::import::ImportOptions& options,
    const vorlane_model::import::CancelToken& cancel) const {
  return inner_->executor->inspect_archive(binding, selection, options, cancel);
}

}  // namespace vorlane_host
