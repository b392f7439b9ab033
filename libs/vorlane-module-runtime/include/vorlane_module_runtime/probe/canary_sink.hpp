#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_model/import/import_summary.hpp"
#include "vorlane_module_runtime/probe/canary_expectation.hpp"

namespace vorlane_module_runtime::probe {

// Most an import canary may deliver.
inline constexpr std::uint64_t kMaxCanaryHtmlBytes = 0x800000;      // 8 MiB
inline constexpr std::uint64_t kMaxCanaryResourceBytes = 0x800000;  // 8 MiB

// The recording sink of one import canary: it keeps what the expectation
// asks about, never the articles. Used from the run's one thread.
class CanarySink final : public vorlane_model::import::ImportSink {
 public:
  explicit CanarySink(CanaryExpectation expectation) : expectation_(std::move(expectation)) {}

  // Counts the article first; past 1024, or HTML over 8 MiB:
  // worker_canary_failed "Canary превысил лимит". Then notes the expected
  // headwords equal to a headword's text or a raw headword, and the
  // expected texts found inside a zone's text.
  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override;
  // With 128 already recorded: worker_canary_failed "Слишком много
  // ресурсов canary"; a file over 8 MiB: "Ресурс canary слишком велик";
  // else its SHA-256 is recorded under the key (a key again replaces it).
  // Opening or reading the file: the I/O conversion.
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override;

  // Passes when the articles seen equal both the expectation's and the
  // summary's count, the summary's resources equal the keys recorded, every
  // expected headword and text was found and the recorded resources equal
  // the expected ones exactly. Else worker_canary_failed "Worker не
  // воспроизвёл эталонные статьи и ресурсы" with `details` {"entries",
  // "expected_entries", "summary_entries", "summary_resources",
  // "missing_headwords", "missing_texts", "resources",
  // "expected_resources"}.
  [[nodiscard]] vorlane_model::error::Result<void> verify(
      const vorlane_model::import::ImportSummary& summary) const;

 private:
  CanaryExpectation expectation_;
  std::uint64_t entries_seen_ = 0;
  std::set<std::string> headwords_found_;
  std::set<std::string> texts_found_;
  std::map<std::string, std::string> resources_;
};

}  // namespace vorlane_module_runtime::probe
