/*
 * Runs one import or one archive inspection through exchange with a worker. An import gets a fresh
 * outbox and private folder beside its scratch folder; the worker's files reach the sink through
 * the artifact handler, and the closing message becomes the summary. Both run folders are removed
 * before any result is returned. An inspection makes no run folders and only turns the reply into
 * a list of member names.
 */
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/run_folder_names.hpp"
#include "vorlane_module_runtime/outbox/artifact_handler.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

// Six random lower-case letters and digits.
std::string random_suffix() {
  // The first eight characters of a version 4 UUID are random hex digits, so the six kept here
  // avoid its fixed version and variant digits.
  std::string text = vorlane_model::id::new_uuid_v4_text();
  std::erase(text, '-');
  return text.substr(0, 6);
}

// Leaves either both folders or neither: when the private folder cannot be made, the outbox is
// removed and the first error is returned. Both names share one suffix, which pairs them on disk.
Result<outbox::RunFolders> make_run_folders(const std::filesystem::path& parent) {
  VORLANE_TRY(vorlane_model::fs::create_folders(parent));
  const std::string suffix = random_suffix();
  outbox::RunFolders folders{
      parent / (std::string(vorlane_module_contracts::wire::kOutboxFolderPrefix) + suffix),
      parent / (std::string(vorlane_module_contracts::wire::kPrivateFolderPrefix) + suffix)};
  VORLANE_TRY(vorlane_model::fs::create_private_folder(folders.outbox));
  if (auto made = vorlane_model::fs::create_private_folder(folders.private_folder); !made) {
    (void)vorlane_model::fs::remove_tree(folders.outbox);
    return std::unexpected(std::move(made).error());
  }
  return folders;
}

// Removes a run folder, trying once more after a failure: a worker's files
// must not outlive its run.
Result<void> remove_run_folder(const std::filesystem::path& folder) {
  if (vorlane_model::fs::remove_tree(folder)) return {};
  return vorlane_model::fs::remove_tree(folder);
}

// Both removals are attempted before either error is looked at, so a stuck outbox does not leave
// the private folder behind. If both fail, the outbox error is returned.
Result<void> remove_run_folders(const outbox::RunFolders& folders) {
  auto outbox_gone = remove_run_folder(folders.outbox);
  auto private_gone = remove_run_folder(folders.private_folder);
  vorlane_model::fs::step("worker.outbox.removed");
  if (!outbox_gone) return outbox_gone;
  return private_gone;
}

// For /jobs/7/scratch this gives /jobs/7. An empty path or a bare root gives an empty path, and so
// does a single name such as "scratch", which has no parent part; the caller refuses all of these.
std::filesystem::path job_folder_of(const std::filesystem::path& scratch) {
  if (!scratch.has_relative_path()) return {};
  return scratch.parent_path();
}

}  // namespace

Result<vorlane_model::import::ImportSummary> WorkerInvocation::execute_limited(
    const vorlane_model::import::SourceSelection& source,
    const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
    const vorlane_model::import::CancelToken& cancel,
    std::optional<std::uint64_t> canary_budget) const {
  VORLANE_TRY(cancel.check());
  const auto parent = job_folder_of(source.scratch_dir);
  if (parent.empty()) return fail("worker_grant_invalid", "Не задан каталог задачи");
  VORLANE_ASSIGN_OR_RETURN(const auto folders, make_run_folders(parent));
  vorlane_model::import::ImportSummary summary;
  // The run sits in a lambda called on the spot, so that an early error return inside it leaves
  // only the lambda and the removal below still happens.
  auto ran = [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(const auto granted, grant(source, options, folders.outbox));
    // The spec holds references to the sink and the summary, both of which outlive it; it is
    // destroyed before the run folders are removed.
    ExchangeSpec spec{
        vorlane_model::json::to_value(granted),
        folders.outbox,
        source.scratch_dir,
        "start",
        "import_contract",
        1,
        outbox::ArtifactHandler(folders, sink, cancel, canary_budget),
        [&summary](const vorlane_model::json::Value& body) -> Result<void> {
          VORLANE_ASSIGN_OR_RETURN(
              summary, vorlane_model::json::from_value<vorlane_model::import::ImportSummary>(body));
          return {};
        }};
    return exchange(spec, cancel);
  }();
  // Removal comes before either error is returned. A failed run outranks a failed removal, but a
  // good run whose folders could not be removed still counts as failed.
  auto removed = remove_run_folders(folders);
  if (!ran) return std::unexpected(std::move(ran).error());
  if (!removed) return std::unexpected(std::move(removed).error());
  return summary;
}

Result<std::vector<std::string>> WorkerInvocation::inspect(
    const vorlane_module_contracts::wire::SourceGrantV1& granted,
    const std::filesystem::path& scratch_folder,
    const vorlane_model::import::CancelToken& cancel) const {
  std::vector<std::string> members;
  // The scratch folder takes both folder places, and the artifact handler is left empty because
  // the answer is in the reply body, not in files.
  ExchangeSpec spec{vorlane_model::json::to_value(granted),
                    scratch_folder,
                    scratch_folder,
                    "inspect_archive",
                    "import_contract",
                    1,
                    {},
                    [&members](const vorlane_model::json::Value& body) -> Result<void> {
                      VORLANE_ASSIGN_OR_RETURN(
                          members, vorlane_model::json::from_value<std::vector<std::string>>(body));
                      return {};
                    }};
  VORLANE_TRY(exchange(spec, cancel));
  return members;
}

}  // namespace vorlane_module_runtime::process
