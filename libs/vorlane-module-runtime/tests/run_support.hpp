/*
 * Gives the runtime's tests a small valid manifest, a sink that turns its calls into text, and
 * helpers for the job folder. A test passes selection_in() and a RecordingSink to a run, then
 * compares the recorded calls and the names left in the folder with what it expects. The functions
 * are inline so that several test programs' sources can include them.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_module_runtime::testing {

// A manifest with nothing in it but what its reader requires.
inline vorlane_module_contracts::manifest::ModuleManifestV1 bare_manifest() {
  // The result is dereferenced without a check, so this text must stay acceptable to the reader: a
  // newly required field has to be added here too.
  return *vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(
      R"({"manifest_version":1,"module_id":"org.example.canary","version":"1.0.0","kind":"worker",)"
      R"("target":"linux-x86_64","requires":{"host_api":"^1.0"},"provides":[],"entrypoint":"bin/w",)"
      R"("files":[],"provenance":{"git_sha":"a","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})");
}

// Writes down what reaches it; resources by key and the bytes they held.
class RecordingSink : public vorlane_model::import::ImportSink {
 public:
  // One list for all kinds of call, so that tests can check the order between entries and
  // resources.
  std::vector<std::string> calls;

  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    calls.push_back("push " + entry.source_id);
    return {};
  }
  vorlane_model::error::Result<void> package_progress(std::uint64_t completed,
                                                      std::uint64_t total) override {
    calls.push_back("bytes " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
  vorlane_model::error::Result<void> package_entry_progress(std::uint64_t completed,
                                                            std::uint64_t total) override {
    calls.push_back("entries " + std::to_string(completed) + "/" + std::to_string(total));
    return {};
  }
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override {
    std::error_code error;
    // Measured during the call, as a run may remove the file afterwards. A file that cannot be
    // measured is recorded with size 0 instead of throwing.
    const auto size = std::filesystem::file_size(resource.path, error);
    calls.push_back("resource " + resource.key + " " + std::to_string(error ? 0 : size));
    return {};
  }
};

// A selection whose scratch folder lies in `job`/"scratch".
inline vorlane_model::import::SourceSelection selection_in(const std::filesystem::path& job) {
  // Only builds the paths; neither the source nor the scratch folder is created.
  return {job / "source.dsl", {}, job / "scratch", std::nullopt};
}

// The names in `folder`, for checking what a run left behind.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // Lists one level only, in no fixed order. A missing folder gives an empty list, because the
  // error code form does not throw on opening.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace vorlane_module_runtime::testing
