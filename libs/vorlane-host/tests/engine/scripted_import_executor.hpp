#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixed_binding_importer.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_host::testing {

namespace model = vorlane_model;
namespace manifest = vorlane_module_contracts::manifest;

// A gate a test opens once; waiters block until then.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Like an importer that watches its token: a cancelled run stops waiting.
  void wait(const model::import::CancelToken& cancel) {
    std::unique_lock lock(mutex_);
    while (!open_ && !cancel.is_cancelled()) changed_.wait_for(lock, std::chrono::milliseconds(2));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What one scripted import run hands to the sink, in this order: source
// progress, fingerprints, metadata, entries (with package progress when
// asked), resources, diagnostics. `fail_at` names the step at which the run
// fails instead ("entries" fails before the first entry).
struct ImportScript {
  std::vector<std::string> headwords = {"alpha", "beta", "gamma"};
  std::vector<std::pair<std::string, std::filesystem::path>> resources;
  // Resource keys the first entry shows as pictures.
  std::vector<std::string> pictures;
  // The links of the first entry.
  std::vector<model::entry::EntryLink> links;
  std::vector<model::import::ImportDiagnostic> diagnostics;
  std::vector<model::import::SourceFingerprint> fingerprints;
  bool report_package_progress = false;
  // The entry count the run's summary claims; none: the pushed count.
  std::optional<std::uint64_t> claimed_entries;
  std::optional<std::string> fail_at;
  // Blocks the run (after source progress) until opened; the token is
  // watched meanwhile.
  Latch* hold = nullptr;
  // Called once the run is being held.
  std::function<void()> on_held;
};

inline manifest::ImportBinding test_binding(const std::string& module_id = "ru.example.import") {
  manifest::ModuleRef ref{*manifest::ModuleId::from_str(module_id),
                          *vorlane_module_contracts::semver::Version::parse("1.2.3"),
                          "x86_64-unknown-linux-gnu", std::string(64, 'a')};
  return {manifest::ImportBinding::Module{std::move(ref), 1, 1}};
}

inline model::entry::ImportedEntry scripted_entry(std::size_t index, const std::string& headword) {
  model::entry::ImportedEntry entry;
  entry.source_id = "s" + std::to_string(index);
  entry.source_name = "test.dsl";
  entry.source_line = index + 1;
  entry.raw_headwords = {headword};
  entry.headwords = {
      {headword, model::entry::normalize_text(headword), model::entry::HeadwordKind::primary}};
  entry.display_headword = headword;
  entry.html = "<p>" + headword + "</p>";
  entry.zones = {{model::entry::ZoneKind::definition, "meaning of " + headword, std::nullopt}};
  entry.source_fingerprint = "fp" + std::to_string(index);
  return entry;
}

// The importer of the test suite: plays an `ImportScript` into the sink.
class ScriptedImportExecutor final : public FixedBindingImporter {
 public:
  explicit ScriptedImportExecutor(ImportScript script = {})
      : FixedBindingImporter(test_binding(), {{"DSL", {"dsl"}, true}}),
        script_(std::move(script)) {}

  void set_script(ImportScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  [[nodiscard]] int runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

  model::error::Result<model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const model::import::SourceSelection&,
      const model::import::ImportOptions&, model::import::ImportSink& sink,
      const model::import::CancelToken& cancel) const override {
    ImportScript script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
      ++runs_;
    }
    VORLANE_TRY(step(script, "source_progress"));
    VORLANE_TRY(sink.source_progress(10, 10));
    if (script.hold != nullptr) {
      if (script.on_held) script.on_held();
      script.hold->wait(cancel);
    }
    VORLANE_TRY(cancel.check());
    VORLANE_TRY(step(script, "prepared_sources"));
    VORLANE_TRY(sink.prepared_sources(script.fingerprints));
    model::entry::DictionaryMetadata metadata;
    metadata.title = "Scripted";
    metadata.index_language = "en";
    VORLANE_TRY(sink.metadata(metadata));
    VORLANE_TRY(step(script, "entries"));
    for (std::size_t i = 0; i < script.headwords.size(); ++i) {
      auto entry = scripted_entry(i, script.headwords[i]);
      if (i == 0) {
        add_pictures(entry, script.pictures);
        entry.links = script.links;
      }
      VORLANE_TRY(sink.push(std::move(entry)));
      if (script.report_package_progress)
        VORLANE_TRY(sink.package_entry_progress(i + 1, script.headwords.size()));
    }
    for (const auto& [key, file] : script.resources) VORLANE_TRY(sink.resource({key, file}));
    for (const auto& diagnostic : script.diagnostics) VORLANE_TRY(sink.diagnostic(diagnostic));
    VORLANE_TRY(step(script, "complete"));
    return model::import::ImportSummary{script.claimed_entries.value_or(script.headwords.size()),
                                        script.resources.size(), script.diagnostics.size()};
  }

 private:
  static void add_pictures(model::entry::ImportedEntry& entry,
                           const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      entry.html += "<img src=\"" + key + "\">";
      entry.resource_keys.push_back(key);
    }
  }
  static model::error::Result<void> step(const ImportScript& script, std::string_view name) {
    if (script.fail_at && *script.fail_at == name)
      return model::error::fail("scripted_failure",
                                "Сценарий остановлен на шаге " + std::string(name));
    return {};
  }

  mutable std::mutex mutex_;
  ImportScript script_;
  mutable int runs_ = 0;
};

}  // namespace vorlane_host::testing
