/*
 * Checks what a job's sink keeps, counts and reports during an import. Most tests script the
 * importer, run a whole job through the host and read the outcome from the final snapshot, the
 * catalog's archive or the event stream; one builds a JobSink by hand to call prepared_sources
 * directly. The fixture opens the host on first use, so the cases of a loop share one engine and
 * start a new job each.
 */
#include "vorlane_host/jobs/job_sink.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace vorlane_host::testing {
namespace {

using vorlane_model::import::ImportDiagnostic;

std::vector<ImportDiagnostic> diagnostics(std::size_t count, const std::string& code = "warn") {
  std::vector<ImportDiagnostic> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({code, "line " + std::to_string(i), "test.dsl", i + 1});
  return out;
}

class SinkTest : public EngineTest {
 protected:
  // Sets the script before starting the job and answers its final snapshot. It can be called
  // repeatedly, since the engine is opened just once.
  JobSnapshot run(ImportScript script) {
    executor_->set_script(std::move(script));
    if (!host_) open();
    return wait_for(start());
  }

  // Imports `entries` headwords, with progress reports of the importer's
  // own when `importer_reports`, and answers the job's building_package
  // events until it ends.
  std::vector<vorlane_model::jobs::JobEvent> package_events(std::size_t entries,
                                                            bool importer_reports) {
    ImportScript script;
    script.headwords.clear();
    for (std::size_t i = 0; i < entries; ++i) script.headwords.push_back("w" + std::to_string(i));
    script.report_package_progress = importer_reports;
    executor_->set_script(script);
    if (!host_) open();
    // Subscribing before the start makes sure that no early event of the job is missed.
    auto events = host().subscribe();
    auto job_id = start();
    std::vector<vorlane_model::jobs::JobEvent> seen;
    // The loop ends at the job's final stage, or after ten seconds without an event. Events of
    // other jobs come through the same subscription and are skipped by id.
    while (auto event = events.receive_for(std::chrono::seconds(10))) {
      if (event->job_id != job_id) continue;
      if (event->stage == JobStage::building_package) seen.push_back(*event);
      if (!vorlane_model::jobs::is_unfinished(event->stage)) break;
    }
    return seen;
  }
};

TEST_F(SinkTest, DiagnosticsKeepTwoHundredInlineAndArchiveAll) {
  struct Case {
    std::size_t reported;
    std::size_t inline_kept;
  };
  // The cases sit around the inline limit of 200. With 201 reported, the snapshot holds 200 while
  // its count and the archive both say 201.
  for (const auto& [reported, inline_kept] :
       std::vector<Case>{{0, 0}, {199, 199}, {200, 200}, {201, 200}, {255, 200}, {1000, 200}}) {
    ImportScript script;
    script.diagnostics = diagnostics(reported);
    auto done = run(script);
    ASSERT_EQ(done.stage, JobStage::ready) << reported;
    EXPECT_EQ(done.diagnostics.size(), inline_kept) << reported;
    EXPECT_EQ(done.diagnostic_count, reported) << reported;
    auto archived = host().inner()->catalog->archived_diagnostic_count(done.job_id);
    ASSERT_TRUE(archived);
    EXPECT_EQ(*archived, reported) << reported;
    if (reported == 0) continue;
    // Reads from the last offset. With 201 reported that is offset 200, the first diagnostic
    // beyond the inline limit, so this also shows that the archive keeps what the snapshot drops,
    // in order.
    auto last = host().inner()->catalog->job_diagnostics_page(done.job_id, reported - 1, 5);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ(last->front().message, "line " + std::to_string(reported - 1));
  }
}

TEST_F(SinkTest, HiddenDiagnosticCodesAppearNowhere) {
  ImportScript script;
  script.diagnostics = diagnostics(3, "repaired_markup");
  auto more = diagnostics(2, "missing_abbreviations_file");
  script.diagnostics.insert(script.diagnostics.end(), more.begin(), more.end());
  script.diagnostics.push_back({"kept", "visible", std::nullopt, std::nullopt});
  auto done = run(script);
  ASSERT_EQ(done.diagnostics.size(), 1u);
  EXPECT_EQ(done.diagnostics[0].code, "kept");
  // Six diagnostics were reported and five have hidden codes: those are missing from the count
  // too, not just from the list.
  EXPECT_EQ(done.diagnostic_count, 1u);
}

TEST_F(SinkTest, EntryProgressEveryTwoHundredFiftySixUnlessTheImporterReports) {
  struct Case {
    std::size_t entries;
    bool importer_reports;
    std::size_t expected_entry_reports;  // building_package events without total
  };
  // 255 entries stay short of the first report, and 513 pass two, at 256 and 512. When the
  // importer reports for itself, the sink adds none of its own.
  for (const auto& [entries, reports, expected] :
       std::vector<Case>{{255, false, 0}, {256, false, 1}, {513, false, 2}, {600, true, 0}}) {
    std::size_t counted = 0;
    // A total marks the importer's own reports, so events without one come from the sink. An event
    // with nothing completed yet is not counted.
    for (const auto& event : package_events(entries, reports))
      if (!event.total && event.completed > 0) ++counted;
    EXPECT_EQ(counted, expected) << entries;
  }
}

// A worker attaches progress to every card; saving each report (a job record
// written and flushed) made worker imports many times slower than the cards.
TEST_F(SinkTest, AnImportersOwnProgressIsSavedFirstOncePerIntervalAndLast) {
  struct Case {
    std::size_t entries;
    std::vector<std::uint64_t> saved;  // the completed counts of the saved reports
  };
  // After the first report the next is due 256 later: 1, 257, 513. The last is saved whatever the
  // distance, so 600 follows 513, and with 256 entries the final 256 is saved although 257 was
  // never reached.
  for (const auto& [entries, saved] :
       std::vector<Case>{{1, {1}}, {256, {1, 256}}, {600, {1, 257, 513, 600}}}) {
    std::vector<std::uint64_t> seen;
    for (const auto& event : package_events(entries, true))
      if (event.total) seen.push_back(event.completed);
    EXPECT_EQ(seen, saved) << entries;
  }
}

TEST_F(SinkTest, MdxImporterMayNotReportOtherFingerprintsLater) {
  open();
  // Path and size stay fixed, so two fingerprints differ by their digest alone.
  auto fingerprint = [](const std::string& digest) {
    return vorlane_model::import::SourceFingerprint{"/tmp/a.mdx", digest, 10};
  };
  // The job is finished before its record is rewritten below, so the worker does not update it at
  // the same time.
  auto job_id = wait_for(start()).job_id;
  auto& inner = *host().inner();
  // Rewrites the stored job under the live sink. The sources go back to the first digest each
  // time, so the binding is all that differs between the refused and the accepted call.
  auto set_binding = [&](const std::string& module) {
    ASSERT_TRUE(
        inner.update_job(job_id, [&](jobs::StoredJob& job) -> vorlane_model::error::Result<void> {
          job.import_binding = test_binding(module);
          job.sources = {fingerprint(std::string(64, '1'))};
          return {};
        }));
  };
  auto builder = vorlane_storage::package::PackageBuilder::create(
      folder_ / "pkg", vorlane_model::package::PackageMetadata::make("d", "v"));
  ASSERT_TRUE(builder);
  jobs::JobSink sink(host().inner(), job_id, *builder);
  set_binding(std::string(kMdxImporterId));
  EXPECT_TRUE(sink.prepared_sources({fingerprint(std::string(64, '1'))}));
  auto changed = sink.prepared_sources({fingerprint(std::string(64, '2'))});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().code, "source_changed");
  EXPECT_EQ(changed.error().message, "Подготовленные файлы MDX/MDD изменились перед чтением");
  // The same sink now accepts the digest it has just refused, so the check goes by the job's
  // current record and not by what was stored when the sink was made.
  set_binding("ru.example.import");
  EXPECT_TRUE(sink.prepared_sources({fingerprint(std::string(64, '2'))}));
}

TEST_F(SinkTest, FailedImportStillFlushesItsDiagnostics) {
  ImportScript script;
  script.diagnostics = diagnostics(7);
  script.fail_at = "complete";
  auto done = run(script);
  EXPECT_EQ(done.stage, JobStage::failed);
  ASSERT_TRUE(done.error);
  EXPECT_EQ(done.error->code, "scripted_failure");
  EXPECT_EQ(done.error->job_id, done.job_id);
  // The import fails at its "complete" step, after the diagnostics were reported, and the final
  // record still counts the seven.
  EXPECT_EQ(done.diagnostic_count, 7u);
}

}  // namespace
}  // namespace vorlane_host::testing
