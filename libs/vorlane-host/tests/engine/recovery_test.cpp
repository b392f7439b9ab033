/*
 * Puts a profile into the states that a crash or a damaged disk leaves behind, opens the engine on
 * it and checks what recovery makes of them. The tests follow one path: import through the host,
 * craft job records or close the engine and alter files, index or catalog directly, then open
 * again. Package checks and resumed jobs finish after the opening returns, so a test waits for
 * them before it compares final stages. The catalog, the packages folder and the search index
 * under the one root are the state that carries over from one opening to the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.hpp"
#include "vorlane_host/recovery/recover.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/package/package_store.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;

// Flips bytes in the middle of a published package's database.
void damage(const stdfs::path& package) {
  const auto file = package / "content.sqlite";
  // Adds the owner's write bit first, since a read-only file could not be opened for writing
  // below.
  stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add);
  // The `in` flag keeps the contents; with `out` alone the stream would cut the file to nothing
  // before the seek.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(stdfs::file_size(file) / 2));
  out << "damaged damaged damaged";
}

// Appends bytes to a published package's database: SQLite still reads it,
// only its checksum tells.
void grow(const stdfs::path& package) {
  const auto file = package / "content.sqlite";
  stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add);
  std::ofstream(file, std::ios::binary | std::ios::app) << "grown";
}

// Adds to the engine fixture what the tests need to reach behind the host: the folder of a
// published package, a restart, and job rows that do not parse.
class RecoveryTest : public EngineTest {
 protected:
  stdfs::path package_of(const std::string& id, const std::string& version) {
    return root_ / "packages" / id / version;
  }
  // Recovery is part of opening, so a restart is what makes the engine act on records and files
  // changed since the last one.
  void reopen() {
    close();
    open();
  }
  // Rows no reader understands: an empty object, part of a record, a record
  // whose id is no identifier. (The catalog's index refuses text that is no
  // JSON at all.)
  static std::vector<std::pair<std::string, std::string>> unreadable_rows() {
    // The ids ascend ("0-empty", "bad-row", "list-row") and the rows are inserted in that order,
    // so the report and the kept rows can be compared position by position.
    return {{"0-empty", "{}"},
            {"bad-row", R"({"job_id":"bad-row","kind":"import"})"},
            {"list-row", "[1]"}};
  }
  static std::vector<std::string> unreadable_ids() {
    std::vector<std::string> ids;
    for (const auto& row : unreadable_rows()) ids.push_back(row.first);
    return ids;
  }
  // Writes through a connection of its own, past the host, because the host's own calls take job
  // records and not raw text.
  void put_unreadable_rows() {
    auto db = vorlane_storage::sqlite::Connection::open(root_ / "library.sqlite");
    ASSERT_TRUE(db);
    for (const auto& [id, data] : unreadable_rows())
      ASSERT_TRUE(db->execute_batch("INSERT INTO jobs VALUES('" + id + "','" + data + "');")) << id;
  }
};

// Three jobs stand for three moments of a crash. Only the one whose version is already active can
// be carried on; the other two end as interrupted, and the user may retry them.
TEST_F(RecoveryTest, UnfinishedImportsAreInterruptedOrResumed) {
  open();
  auto [live, live_version] = import_ready();
  // Never started: nothing on disk.
  auto queued = crafted_job("never", "v1", JobStage::queued);
  // Crashed after publication, before activation.
  auto published = crafted_job("published", "v1", JobStage::package_published);
  stage_package(*host().inner(), published);
  const auto staged = root_ / "staging" / published.snapshot.job_id / "package";
  auto reader = vorlane_storage::package::PackageReader::open(staged);
  ASSERT_TRUE(reader) << reader.error();
  // Publishing needs the manifest beside the folder, so it was read from the staged package first.
  // Afterwards the package is in the store while the saved job still says it is not active.
  auto moved = host().inner()->packages.publish({staged, reader->manifest()});
  ASSERT_TRUE(moved) << moved.error();
  // Crashed during the full-text pass of an active version.
  auto fts = crafted_job(live, live_version, JobStage::indexing_fts);
  for (const auto* job : {&queued, &published, &fts}) save(*host().inner(), *job);
  close();
  // The full-text pass must be missing for the resumed job to have work.
  {
    // The block closes this index before the engine opens the same folder again.
    auto index = vorlane_search::index::SearchIndex::open(root_);
    ASSERT_TRUE(index);
    ASSERT_TRUE((*index)->remove_version(live, live_version));
  }
  open();
  struct Case {
    const jobs::StoredJob* job;
    JobStage stage;
    bool package_verified;
  };
  // `package_verified` tells the two interrupted jobs apart: the published one has a complete
  // package to build on, the queued one has nothing.
  for (const auto& [job, stage, verified] :
       std::vector<Case>{{&queued, JobStage::interrupted, false},
                         {&published, JobStage::interrupted, true},
                         {&fts, JobStage::ready, false}}) {
    auto done = wait_for(job->snapshot.job_id);
    EXPECT_EQ(done.stage, stage) << job->snapshot.dictionary_id;
    auto stored = host().inner()->load_job(job->snapshot.job_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->package_verified, verified) << job->snapshot.dictionary_id;
    // The resumed job ends ready, so only the interrupted ones have an error to compare.
    if (stage != JobStage::interrupted) continue;
    ASSERT_TRUE(done.error);
    EXPECT_EQ(done.error->code, "interrupted");
    EXPECT_EQ(done.error->message,
              "Импорт прерван; действующая версия сохранена. Доступны повтор или очистка");
  }
}

// One dictionary has an older version to fall back to, the other has a single version. With v2
// damaged, the first returns to v1; the second has nothing left and drops out of the library.
TEST_F(RecoveryTest, DamagedActiveVersionRollsBackOrLeavesSearch) {
  open();
  auto [dict, v1] = import_ready();
  auto [same, v2] = import_ready(dict);
  auto [lonely, only] = import_ready();
  // Taken before the damage, this list later leads from each damaged version to the job that
  // imported it.
  auto jobs_before = host().jobs_page(std::nullopt, 100);
  close();
  damage(package_of(dict, v2));
  damage(package_of(lonely, only));
  open();
  // Without this wait the snapshot could still be taken before the damage was found.
  host().wait_for_package_checks();
  auto snapshot = host().library_snapshot();
  ASSERT_EQ(snapshot.dictionaries.size(), 1u);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_id, dict);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_version, v1);
  for (const auto& job : *jobs_before) {
    // The job of v1 is passed over: its package is intact and active again.
    if (job.dictionary_version != v2 && job.dictionary_version != only) continue;
    auto stored = host().job(job.job_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->stage, JobStage::failed);
    ASSERT_TRUE(stored->error);
    EXPECT_EQ(stored->error->code, "package_unavailable");
    // The message depends on whether there was a version to return to: v2 had v1 behind it, the
    // lonely one had none.
    EXPECT_EQ(stored->error->message,
              job.dictionary_version == v2
                  ? "Новый пакет недоступен; восстановлена проверенная предыдущая версия"
                  : "Пакет недоступен; словарь исключён из поиска до повторного импорта");
  }
}

TEST_F(RecoveryTest, ArticlesOfAVersionFailingItsCheckAreNeverServed) {
  open();
  auto [dict, version] = import_ready();
  auto reader = vorlane_storage::package::PackageReader::open(package_of(dict, version));
  ASSERT_TRUE(reader) << reader.error();
  auto page = reader->entries_page(1, std::nullopt);
  ASSERT_TRUE(page && !page->empty());
  // The id comes from the intact package, so the later refusal cannot be blamed on an entry that
  // does not exist.
  const vorlane_model::entry::EntryRef entry{dict, version, page->front().entry_id};
  close();
  // Growing the file, not damaging it, matters here: SQLite could still serve the article, so only
  // the checksum stands between the reader and a changed package.
  grow(package_of(dict, version));
  open();
  // Whether the job worker has come to the check yet or not.
  auto refused = host().library().open_entry(entry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "version_unavailable");
  host().wait_for_package_checks();
  // Once the check is done the dictionary is gone altogether, as it had no earlier version, and
  // the article stays refused.
  EXPECT_TRUE(host().library_snapshot().dictionaries.empty());
  EXPECT_FALSE(host().library().open_entry(entry));
}

// The job wants to resume on v2 while the check rejects v2. The check has to win, and the library
// has to end up on v1 with a working index.
TEST_F(RecoveryTest, AResumedImportOfAVersionFoundDamagedEndsFailedWithoutRunning) {
  open();
  auto [dict, v1] = import_ready();
  auto [same, v2] = import_ready(dict);
  auto fts = crafted_job(dict, v2, JobStage::indexing_fts);
  save(*host().inner(), fts);
  close();
  // Without its full-text pass the job would be queued to resume.
  {
    auto index = vorlane_search::index::SearchIndex::open(root_);
    ASSERT_TRUE(index);
    ASSERT_TRUE((*index)->remove_version(dict, v2));
  }
  grow(package_of(dict, v2));
  open();
  host().wait_for_package_checks();
  auto done = wait_for(fts.snapshot.job_id);
  // A job like this one over an intact package ends ready, as the first test shows; failed means
  // that the check settled it first.
  EXPECT_EQ(done.stage, JobStage::failed);
  ASSERT_TRUE(done.error);
  EXPECT_EQ(done.error->code, "package_unavailable");
  EXPECT_EQ(done.error->message,
            "Новый пакет недоступен; восстановлена проверенная предыдущая версия");
  auto snapshot = host().library_snapshot();
  ASSERT_EQ(snapshot.dictionaries.size(), 1u);
  EXPECT_EQ(snapshot.dictionaries[0].dictionary_version, v1);
  auto page = host().jobs_page(std::nullopt, 100);
  ASSERT_TRUE(page);
  // Waits out the listed jobs, so that readiness is asked of an index nobody is still building.
  for (const auto& job : *page) wait_for(job.job_id);
  auto segment = host().search_readiness(dict, v1);
  ASSERT_TRUE(segment);
  EXPECT_EQ(*segment, std::pair(true, true)) << "the version rolled back to is searchable";
}

TEST_F(RecoveryTest, AVersionNeverVerifiedIsCheckedInFullAndItsManifestRemembered) {
  open();
  auto [dict, version] = import_ready();
  close();
  {
    auto catalog = vorlane_storage::sqlite::Connection::open(root_ / "library.sqlite", {});
    ASSERT_TRUE(catalog);
    // Removing the key makes the version look like one whose check was never recorded. The engine
    // is closed meanwhile, and the block ends this connection before it opens again.
    ASSERT_TRUE(catalog->execute_batch(
        "UPDATE dictionary_versions SET metadata=json_remove(metadata,'$.verified_manifest')"));
  }
  open();
  host().wait_for_package_checks();
  auto remembered = host().inner()->catalog->verified_manifest(dict, version);
  ASSERT_TRUE(remembered) << remembered.error();
  // The answer is an optional inside a result: the call can succeed and still hold nothing. Both
  // layers are checked before the double dereference below.
  ASSERT_TRUE(*remembered);
  auto reader = vorlane_storage::package::PackageReader::open(package_of(dict, version));
  ASSERT_TRUE(reader);
  EXPECT_EQ(**remembered, vorlane_model::json::to_value(reader->manifest()));
  EXPECT_EQ(host().library_snapshot().dictionaries.size(), 1u);
}

// Setting aside means moving: the row leaves the jobs, its id stays known, and its text is kept
// unchanged in `damaged_jobs`. A second recovery finds nothing more to move.
TEST_F(RecoveryTest, UnreadableRowsAreSetAsideOnceKeptAndReported) {
  open();
  // A healthy dictionary is there to show at the end that the move touched nothing else.
  auto ok = import_ready();
  put_unreadable_rows();
  auto report = recovery::recover(host().inner(), false);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->unreadable_jobs, unreadable_ids());
  for (const auto& id : unreadable_ids()) {
    auto row = host().inner()->catalog->job(id);
    ASSERT_TRUE(row) << id;
    // The lookup itself succeeds and comes back empty, which differs from failing on the row.
    EXPECT_FALSE(*row) << id << " is no longer among the jobs";
    EXPECT_TRUE(*host().inner()->catalog->job_known(id)) << id;
  }
  reopen();  // the opening must not fail
  auto again = recovery::recover(host().inner(), false);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->unreadable_jobs.empty()) << "moved once";
  auto db = vorlane_storage::sqlite::Connection::open(root_ / "library.sqlite");
  ASSERT_TRUE(db);
  auto kept = db->prepare("SELECT job_id, data FROM damaged_jobs ORDER BY rowid");
  ASSERT_TRUE(kept);
  for (const auto& [id, data] : unreadable_rows()) {
    ASSERT_TRUE(*kept->step()) << id;
    EXPECT_EQ(kept->string(0), id);
    EXPECT_EQ(kept->string(1), data) << "the row is kept as it was";
  }
  // No fourth row: the recoveries after the first added no duplicates.
  EXPECT_FALSE(*kept->step());
  EXPECT_EQ(host().library_snapshot().dictionaries.size(), 1u);
}

// Before, every operation that reads all jobs answered invalid_data for good.
TEST_F(RecoveryTest, AnUnreadableRowBlocksNoWholeLibraryWrite) {
  open();
  import_ready();
  auto other = import_ready().first;
  put_unreadable_rows();
  reopen();
  {
    // A job's record turns final a moment before the worker lets it go.
    std::lock_guard idle(host().inner()->worker_mutex);
  }
  using vorlane_model::error::Result;
  // Wraps each operation as one that returns no value, so that calls with different results fit in
  // one table.
  struct Case {
    std::string name;
    std::function<Result<void>()> operation;
  };
  // The cases run in this order on one library, each on what the previous one left. The relocation
  // comes last because it moves the profile itself.
  const std::vector<Case> cases = {
      {"cleanup_size", [&] { return outcome(host().cleanup_size()); }},
      {"durable_module_refs", [&] { return outcome(host().durable_module_refs()); }},
      {"cleanup", [&] { return outcome(host().cleanup()); }},
      {"remove_dictionary", [&] { return host().remove_dictionary(other); }},
      {"pause_for_update",
       [&] {
         auto paused = host().pause_for_update();
         // Resumes whatever the answer was, so that the next case does not meet a paused engine.
         host().resume_after_update();
         return paused;
       }},
      {"relocation",
       [&] {
         return host().relocate_profile(folder_ / "moved", []() -> Result<void> { return {}; });
       }},
  };
  // The damaged row is no job any more, so nothing is left to clear.
  auto cleared = host().clear_job_artifacts(unreadable_ids().front());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().code, "job_not_found");
  for (const auto& [name, operation] : cases) {
    auto answer = operation();
    EXPECT_TRUE(answer) << name << " " << answer.error();
  }
}

TEST_F(RecoveryTest, MoreRecoveredJobsThanTheQueueHoldsStillOpen) {
  open();
  std::vector<std::string> ids;
  // 40 is more than the 32 waiting jobs that fill the queue in the retry tests. Saved as plain
  // records they bypass that limit, and the opening has to cope with the surplus.
  for (int i = 0; i < 40; ++i) {
    auto rebuild = crafted_job("", "", JobStage::indexing_fts);
    rebuild.snapshot.kind = vorlane_model::jobs::JobKind::rebuild_search;
    // A search rebuild imports nothing, so the crafted import fields are cleared.
    rebuild.import_binding.reset();
    rebuild.source.reset();
    rebuild.generation = "stale";
    save(*host().inner(), rebuild);
    ids.push_back(rebuild.snapshot.job_id);
  }
  reopen();
  // Waiting for each id shows that no job was dropped for lack of room.
  for (const auto& id : ids) EXPECT_EQ(wait_for(id).stage, JobStage::ready) << id;
}

TEST_F(RecoveryTest, NoSecondRebuildBesideAQueuedOne) {
  open();
  auto [dict, version] = import_ready();
  close();
  {
    auto index = vorlane_search::index::SearchIndex::open(root_);
    ASSERT_TRUE(index);
    // Takes away only the search segment; the package and the catalog stay as they were, so a
    // rebuild is the one thing missing.
    ASSERT_TRUE((*index)->remove_version(dict, version));
  }
  open();
  // Counts the rebuild jobs and waits for each, so the readiness below is read after the work is
  // done. A page that fails to load counts as empty, and the test still ends in order.
  auto rows = [&] {
    int rebuilds = 0;
    auto page = host().jobs_page(std::nullopt, 100);
    EXPECT_TRUE(page);
    for (const auto& job : page.value_or(std::vector<JobSnapshot>{})) {
      if (job.kind != vorlane_model::jobs::JobKind::rebuild_search) continue;
      ++rebuilds;
      wait_for(job.job_id);
    }
    return rebuilds;
  };
  EXPECT_EQ(rows(), 1) << "the missing segment asks for one rebuild";
  auto segment = host().search_readiness(dict, version);
  ASSERT_TRUE(segment);
  EXPECT_EQ(*segment, std::pair(true, true));
}

}  // namespace
}  // namespace vorlane_host::testing
