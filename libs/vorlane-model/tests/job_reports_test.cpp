/*
 * Checks the reports built around jobs: cleanup counts, pages and summaries of diagnostics, and
 * the import request reader. The diagnostics helper numbers its entries, so a page can be checked
 * by its first message. Paging and summarising meet in available_diagnostics, whose filtered list
 * agrees with the summary's warnings. The summary test changes one snapshot step by step, so its
 * later checks depend on the assignments before them.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/jobs/cleanup_report.hpp"
#include "vorlane_model/jobs/import_request.hpp"
#include "vorlane_model/jobs/job_diagnostic_page.hpp"
#include "vorlane_model/jobs/job_diagnostic_summary.hpp"

namespace vorlane_model::jobs {
namespace {

using import::ImportDiagnostic;
using json::to_compact;
using testing::kNotJson;
using testing::kReads;

// The first `repaired` entries get the code repaired_markup and the rest bad_tag: with (200, 5),
// entries 0 to 4 are repaired and 195 are bad tags. The message is the entry's index.
std::vector<ImportDiagnostic> diagnostics(std::size_t count, std::size_t repaired = 0) {
  std::vector<ImportDiagnostic> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({i < repaired ? "repaired_markup" : "bad_tag", std::to_string(i), std::nullopt,
                   std::nullopt});
  }
  return out;
}

TEST(CleanupReportJsonTest, AllCountsAlwaysWritten) {
  EXPECT_EQ(
      to_compact(CleanupReport{}),
      R"({"removed_versions":0,"removed_generations":0,"removed_staging":0,"leased_versions":0})");
}

TEST(JobDiagnosticPageTest, SliceTable) {
  const auto available = diagnostics(120);
  struct Case {
    std::uint64_t offset;
    std::uint64_t limit;
    std::size_t items;
    // The limit is held between 1 and 50: 51 gives 50 items and 0 gives one. The next offset is
    // offset plus items while that is below 120, so 100 + 19 gives 119 and 100 + 20 gives none.
    std::optional<std::uint64_t> next_offset;
  } cases[] = {
      {0, 50, 50, 50},
      {0, 51, 50, 50},
      {0, 0, 1, 1},
      {100, 20, 20, std::nullopt},  // ends exactly at the last one
      {100, 19, 19, 119},
      {119, 50, 1, std::nullopt},
      {120, 50, 0, std::nullopt},
      {5000, 50, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto page = JobDiagnosticPage::slice(available, c.offset, c.limit);
    EXPECT_EQ(page.items.size(), c.items) << c.offset << "+" << c.limit;
    EXPECT_EQ(page.next_offset, c.next_offset) << c.offset << "+" << c.limit;
    // Offsets at or past the end give an empty page, where front() would be undefined.
    if (!page.items.empty()) {
      EXPECT_EQ(page.items.front().message, std::to_string(c.offset));
    }
  }
  // A missing next offset is written as null, not left out.
  EXPECT_EQ(json::compact_text(json::to_value(JobDiagnosticPage::slice(available, 200, 50))),
            R"({"items":[],"next_offset":null})");
}

TEST(JobDiagnosticSummaryTest, CountsAndRetryable) {
  JobSnapshot snapshot;
  snapshot.job_id = "j";
  snapshot.stage = JobStage::interrupted;
  snapshot.diagnostic_count = 300;
  // The snapshot holds no diagnostics of its own here, so the 300 warnings can come from the
  // archive alone.
  const auto archived = diagnostics(300);
  auto summary = JobDiagnosticSummary::of(snapshot, archived);
  EXPECT_EQ(summary.warnings, 300u);
  EXPECT_EQ(summary.omitted, 0u);
  EXPECT_TRUE(summary.retryable);

  snapshot.stage = JobStage::cancelled;
  snapshot.diagnostics = diagnostics(200, 5);
  snapshot.diagnostic_count = 450;
  // With an empty archive the snapshot's list counts. Repaired entries are no warnings: 200 - 5 =
  // 195. Omitted is taken against the whole held list, repaired ones included: 450 - 200 = 250.
  summary = JobDiagnosticSummary::of(snapshot, {});
  EXPECT_EQ(summary.warnings, 195u);
  EXPECT_EQ(summary.omitted, 250u);
  // A cancelled job is not retryable in the summary, although can_retry accepts that stage.
  EXPECT_FALSE(summary.retryable);
  // Repaired entries are filtered out before paging: 195 remain, so offset 190 leaves 5.
  EXPECT_EQ(JobDiagnosticPage::slice(available_diagnostics({}, snapshot), 190, 50).items.size(),
            5u);

  snapshot.diagnostic_count = 10;  // fewer reported than held: never negative
  EXPECT_EQ(JobDiagnosticSummary::of(snapshot, {}).omitted, 0u);

  snapshot.stage = JobStage::failed;
  EXPECT_TRUE(JobDiagnosticSummary::of(snapshot, {}).retryable);
  // With both lists present the archive wins: 300 warnings, not the snapshot's 195.
  EXPECT_EQ(json::compact_text(json::to_value(JobDiagnosticSummary::of(snapshot, archived))),
            R"({"error":null,"job_id":"j","omitted":0,"retryable":true,"warnings":300})");
  EXPECT_EQ(to_compact(std::optional<JobDiagnosticSummary>()), "null");
}

TEST(ImportRequestJsonTest, ReaderTable) {
  auto without_target = json::from_text<ImportRequest>(
      R"({"api_version":1,"source_selection_id":"s","encoding":"auto"})");
  ASSERT_TRUE(without_target);
  EXPECT_EQ(without_target->target_dictionary_id, std::nullopt);
  // A target given as null and a target left out read as the same request.
  EXPECT_EQ(
      json::from_text<ImportRequest>(
          R"({"api_version":1,"source_selection_id":"s","target_dictionary_id":null,"encoding":"auto"})"),
      without_target);
  // A plain value keeps the last of repeated keys and no trace of the repeat, so reading from it
  // takes the manual encoding instead of refusing a duplicate.
  auto repeated = json::parse_value(
      R"({"api_version":1,"source_selection_id":"s","encoding":"auto","encoding":{"manual":"koi8-r"}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(json::from_value<ImportRequest>(*repeated)->encoding,
            import::EncodingChoice::manual("koi8-r"));
  // As an array the request needs its four places, so an empty target must be given as null, while
  // the object form may leave it out. 4294967296 is 2^32, one past u32. Version 2 and an empty
  // selection id read: the reader checks types and ranges, not meaning.
  testing::expect_reads<ImportRequest>({
      {R"({"api_version":2,"source_selection_id":"","encoding":"auto"})", kReads},
      {R"({"api_version":1,"source_selection_id":"s","encoding":"auto","data":{}})", kReads},
      {R"([1,"s",null,"auto"])", kReads},
      {R"([1,"s","auto"])", "invalid length 3, expected struct ImportRequest with 4 elements"},
      {R"({"api_version":1,"source_selection_id":"s"})", "missing field `encoding`"},
      {R"({"api_version":-1,"source_selection_id":"s","encoding":"auto"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"api_version":4294967296,"source_selection_id":"s","encoding":"auto"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"api_version":1.5,"source_selection_id":"s","encoding":"auto"})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"api_version":"1","source_selection_id":"s","encoding":"auto"})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"api_version":1,"source_selection_id":null,"encoding":"auto"})",
       "invalid type: null, expected a string"},
      {R"("request")", R"(invalid type: string "request", expected struct ImportRequest)"},
  });
}

}  // namespace
}  // namespace vorlane_model::jobs
