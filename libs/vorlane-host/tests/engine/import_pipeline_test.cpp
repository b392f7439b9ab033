/*
 * Follows an import from the outside and compares the places where its result shows: the event
 * stream, the job record, the library snapshot, the package on disk and a search. They have to
 * agree on the dictionary, its version and its number of entries. The tests subscribe before they
 * start a job, so that its first events are not missed. The last test swaps in an importer that is
 * unavailable and checks that the engine still opens but refuses to import.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_host::testing {
namespace {

using vorlane_model::jobs::JobEvent;

// Gathers the events of one job up to its first finished stage. The 20 seconds apply to each wait,
// not to the whole run, and events of other jobs are skipped. When no event comes in time, the
// list ends early, so callers must check that it is not empty and how it ends.
std::vector<JobEvent> drain(JobEventReceiver& events, const std::string& job_id) {
  std::vector<JobEvent> seen;
  while (auto event = events.receive_for(std::chrono::seconds(20))) {
    if (event->job_id != job_id) continue;
    seen.push_back(*event);
    if (!vorlane_model::jobs::is_unfinished(event->stage)) break;
  }
  return seen;
}

TEST_F(EngineTest, ImportRunsEveryStageInOrderAndEndsSearchable) {
  open();
  auto events = host().subscribe();
  auto job_id = start();
  auto seen = drain(events, job_id);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().stage, JobStage::ready);
  // Every save raises the sequence by exactly one, in order.
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].sequence, seen[i - 1].sequence + 1) << i;
  // Several events may share a stage, so neighbours are folded: preparing, building, building,
  // verified becomes three entries. A return to an earlier stage would still show up as an extra
  // entry.
  std::vector<JobStage> stages;
  for (const auto& event : seen)
    if (stages.empty() || stages.back() != event.stage) stages.push_back(event.stage);
  const std::vector<JobStage> expected = {JobStage::queued,
                                          JobStage::preparing,
                                          JobStage::building_package,
                                          JobStage::package_verified,
                                          JobStage::package_published,
                                          JobStage::indexing_headwords,
                                          JobStage::headwords_verified,
                                          JobStage::activating,
                                          JobStage::active_fts_pending,
                                          JobStage::indexing_fts,
                                          JobStage::ready};
  EXPECT_EQ(stages, expected);

  auto done = host().job(job_id);
  ASSERT_TRUE(done);
  // The default script yields three entries, and the manifest below must give the same number.
  EXPECT_EQ(done->completed, 3u);
  EXPECT_EQ(done->total, 3u);
  auto snapshot = host().library_snapshot();
  ASSERT_EQ(snapshot.dictionaries.size(), 1u);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_id, done->dictionary_id);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_version, done->dictionary_version);

  auto reader = vorlane_storage::package::PackageReader::open(
      root_ / "packages" / done->dictionary_id / done->dictionary_version);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_TRUE(reader->verify());
  EXPECT_EQ(reader->manifest().entries, 3u);
  EXPECT_EQ(reader->manifest().package.importer_id, "ru.example.import");

  vorlane_model::search::SearchRequest search;
  search.api_version = 1;
  search.request_id = "r1";
  search.query = "beta";
  search.limit = 10;
  auto page = host().search(search, vorlane_model::import::CancelToken());
  ASSERT_TRUE(page) << page.error();
  // Must be fatal, as the next line reads the first hit.
  ASSERT_FALSE(page->hits.empty());
  EXPECT_EQ(page->hits[0].headword, "beta");
  // The search gave its leases back.
  EXPECT_EQ(host().inner()->leases->lease_count({done->dictionary_id, done->dictionary_version}),
            0u);
}

// An importer's summary is its own word; the finished package is the fact.
TEST_F(EngineTest, VerifiedPackageShowsTheEntriesItHolds) {
  ImportScript boasting;
  // The importer claims 999,999 entries but still writes three; the event of the verified package
  // must show the three.
  boasting.claimed_entries = 999'999;
  executor_->set_script(boasting);
  open();
  auto events = host().subscribe();
  auto job_id = start();
  auto seen = drain(events, job_id);
  auto verified = std::ranges::find(seen, JobStage::package_verified, &JobEvent::stage);
  // Stops the test if the stage never came, because the end iterator must not be dereferenced.
  ASSERT_NE(verified, seen.end());
  EXPECT_EQ(verified->completed, 3u);
  EXPECT_EQ(verified->total, 3u);
  EXPECT_EQ(seen.back().stage, JobStage::ready);
}

TEST_F(EngineTest, UnavailableImporterRefusesEveryImport) {
  // Unavailable executor: binding refused, filters empty.
  executor_.reset();
  auto refusing = std::make_shared<import_executor::UnavailableImportExecutor>();
  // Opened by hand, because open() passes on `executor_`, which is empty here. `host_` stays empty
  // too, so the test works with `opened` throughout.
  auto opened = Host::open_prepared(ProfileHandle{root_, {}, {}}, true, refusing);
  ASSERT_TRUE(opened) << opened.error();
  auto binding = opened->import_binding();
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error().code, "capability_unavailable");
  EXPECT_EQ(binding.error().message, "Установите совместимый модуль импорта");
  auto filters = opened->import_source_filters();
  // The missing module is no error for the filters: they answer with an empty list, while the
  // binding is refused.
  ASSERT_TRUE(filters);
  EXPECT_TRUE(filters->empty());
  // The token was never registered, yet the error names the missing capability, so that is checked
  // before the selection.
  auto started = opened->start_import(request("any"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, "capability_unavailable");
}

}  // namespace
}  // namespace vorlane_host::testing
