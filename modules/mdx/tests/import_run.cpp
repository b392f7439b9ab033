/*
 * Lets tests run the importer module on files they write themselves and look at what it delivered.
 * The run passes a recording sink to the module, which stores what it is handed and reports
 * success, so a failed run has its cause elsewhere. Tests write the sources first, then run, then
 * read the sink.
 */
#include "import_run.hpp"

#include <fstream>
#include <sstream>

#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_mdx_import::testing {

using vorlane_model::error::Result;

Result<void> RecordingSink::push(vorlane_model::entry::ImportedEntry entry) {
  entries.push_back(std::move(entry));
  return {};
}

Result<void> RecordingSink::resource(vorlane_model::import::ImportedResource resource) {
  // Key and file name are noted before the early return, so they are there even when the bytes are
  // not wanted. A repeated key appears twice in the order list but overwrites its bytes in the
  // map.
  resource_order.push_back(resource.key);
  resource_files.push_back(resource.path.filename().string());
  if (!keep_resource_bytes) return {};
  std::ifstream file(resource.path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  resources[resource.key] = bytes.str();
  return {};
}

Result<void> RecordingSink::metadata(vorlane_model::entry::DictionaryMetadata metadata) {
  metadata_seen.push_back(std::move(metadata));
  return {};
}

Result<void> RecordingSink::diagnostic(vorlane_model::import::ImportDiagnostic diagnostic) {
  diagnostics.push_back(std::move(diagnostic));
  return {};
}

Result<void> RecordingSink::prepared_sources(
    std::vector<vorlane_model::import::SourceFingerprint> list) {
  // Replaces the list, where the other callbacks append.
  sources = std::move(list);
  return {};
}

std::vector<const vorlane_model::entry::ImportedEntry*> RecordingSink::articles(
    const std::string& key) const {
  std::vector<const vorlane_model::entry::ImportedEntry*> found;
  for (const auto& entry : entries) {
    // The pointers lead into entries and stay valid until another article is pushed.
    if (!entry.headwords.empty() && entry.headwords.front().text == key) found.push_back(&entry);
  }
  return found;
}

std::vector<std::string> RecordingSink::diagnostic_codes() const {
  std::vector<std::string> codes;
  for (const auto& diagnostic : diagnostics) codes.push_back(diagnostic.code);
  return codes;
}

std::filesystem::path ImportRun::write(const std::string& name, const std::string& bytes) {
  const auto path = sources_.path() / name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned. An existing file of that name is replaced.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

Result<vorlane_model::import::ImportSummary> ImportRun::run(
    const std::string& main, const std::vector<std::string>& attachments, RecordingSink& sink) {
  vorlane_model::import::SourceSelection selection;
  selection.main = sources_.path() / main;
  for (const auto& name : attachments) selection.attachments.push_back(sources_.path() / name);
  // Numbered so that runs of one object do not share scratch space: job-0/scratch, then
  // job-1/scratch.
  selection.scratch_dir = sources_.path() / ("job-" + std::to_string(runs_++)) / "scratch";
  return module_.invocation().execute_limited(selection, {}, sink, {}, std::nullopt);
}

}  // namespace vorlane_mdx_import::testing
