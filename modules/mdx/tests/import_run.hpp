#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mdx_module_folder.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/import/import_summary.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_mdx_import::testing {

// Everything one import run handed to its sink; resources by key with
// their bytes, read while the file was lent.
class RecordingSink final : public vorlane_model::import::ImportSink {
 public:
  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override;
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override;
  vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata metadata) override;
  vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic diagnostic) override;
  vorlane_model::error::Result<void> prepared_sources(
      std::vector<vorlane_model::import::SourceFingerprint> sources) override;

  // The articles whose primary headword is `key`, in delivery order.
  [[nodiscard]] std::vector<const vorlane_model::entry::ImportedEntry*> articles(
      const std::string& key) const;
  [[nodiscard]] std::vector<std::string> diagnostic_codes() const;

  // Off: resources are only named, not read (a benchmark's large MDD).
  bool keep_resource_bytes = true;
  std::vector<vorlane_model::entry::ImportedEntry> entries;
  std::map<std::string, std::string> resources;
  std::vector<std::string> resource_order;
  // The outbox file name each resource came in.
  std::vector<std::string> resource_files;
  std::vector<vorlane_model::entry::DictionaryMetadata> metadata_seen;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
  std::vector<vorlane_model::import::SourceFingerprint> sources;
};

// The worker module run once over files in a folder of the test's own.
class ImportRun {
 public:
  // Writes `bytes` as `name` in the source folder; its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes);

  // Imports `main` with `attachments` (names in the source folder).
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::import::ImportSummary> run(
      const std::string& main, const std::vector<std::string>& attachments, RecordingSink& sink);

  [[nodiscard]] const MdxModuleFolder& module() const { return module_; }

 private:
  MdxModuleFolder module_;
  vorlane_testing::TestFolder sources_;
  int runs_ = 0;
};

}  // namespace vorlane_mdx_import::testing
