/*
 * Builds segments of a search index from articles and checks the outcome through the returned
 * segment, the progress calls, the error codes and SQL queries on the index's own tables. A
 * segment is built in two phases, headwords first and full text second, and the articles come
 * either from a source held in memory or from a package that a builder writes and a reader opens
 * again. The fixture gives each test its own folder, index, generation and cancel token, and sets
 * batches of 256 articles. Most row counts expected after a failure follow from that size, since
 * whole batches stay and a partly filled one is dropped. Tests that compare two indexes open a
 * second one in another folder with the same batch size.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine_fixture.hpp"
#include "sync_recording_vfs.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index {
namespace {

using testing::article;
using testing::MemorySource;
using testing::scalar;
using testing::text_value;
using testing::zone;
using testing::ZoneKind;
using vorlane_testing::TestFolder;
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// "<prefix>0,<prefix>1,…" up to `count` items: what group_concat gives of
// numbered articles handed over in order.
std::string numbered(const std::string& prefix, std::int64_t count) {
  std::string out;
  // The separator goes before each item but the first, so a count of 3 with prefix "w" gives
  // "w0,w1,w2". A count of 0 gives the empty string, which the tests below also expect to read
  // back when a failed phase kept no documents.
  for (std::int64_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + prefix + std::to_string(i);
  return out;
}

// Shared setup for the segment tests. GoogleTest constructs a new fixture object for each test, so
// a cancelled token or a changed batch size never carries over into another test.
class SegmentBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so the tests use index_ without
    // checking it again.
    auto opened = SearchIndex::open(folder_.path());
    ASSERT_TRUE(opened.has_value());
    index_ = *opened;
    // The batch boundaries below are those of 256-article batches.
    index_->set_build_batch(256);
    generation_ = *index_->begin_generation();
  }

  // Runs one phase on the fixture's index and records the progress pairs when a list is given. The
  // callback always returns success, so it never ends a phase itself; tests that stop or cancel
  // from the callback call prepare directly.
  vorlane_model::error::Result<SegmentRef> run(const SegmentSource& source,
                                               SearchIndex::Phase phase, Calls* calls = nullptr) {
    // The pointer is captured by value and may be null, in which case the reports are dropped.
    return index_->prepare(
        source, generation_, phase, cancel_,
        [calls](std::uint64_t done, std::uint64_t total) -> vorlane_model::error::Result<void> {
          if (calls) calls->emplace_back(done, total);
          return {};
        });
  }

  // A second index in `folder`, batched as the first, and its generation.
  static std::pair<std::shared_ptr<SearchIndex>, std::string> open_second(
      const TestFolder& folder) {
    auto opened = SearchIndex::open(folder.path());
    // GoogleTest's ASSERT macros work only in functions returning void, so a failed open is handed
    // back as a null pointer for the caller to assert on.
    if (!opened) return {};
    (*opened)->set_build_batch(256);
    auto generation = (*opened)->begin_generation();
    // A failed generation becomes an empty string beside a valid index, which is why some callers
    // test both parts of the pair.
    return {*opened, generation ? *generation : std::string()};
  }

  // Declared before index_, because members are destroyed in reverse order: the fixture lets go of
  // the index before the folder holding its files is destroyed.
  TestFolder folder_;
  std::shared_ptr<SearchIndex> index_;
  std::string generation_;
  vorlane_model::import::CancelToken cancel_;
};

// Reports come at each full batch and once more at the end, even when the two fall on the same
// article.
TEST_F(SegmentBuild, ProgressAtBatchBoundariesAndAtTheEnd) {
  struct Case {
    std::size_t articles;
    Calls calls;
  };
  // With 256 articles the batch boundary and the end coincide and both report, giving (256, 256)
  // twice. With 255 no batch fills, so just the final report is left, and an empty source still
  // reports (0, 0) once.
  const Case cases[] = {
      {0, {{0, 0}}},
      {255, {{255, 255}}},
      {256, {{256, 256}, {256, 256}}},
      {257, {{256, 257}, {257, 257}}},
  };
  for (const auto& c : cases) {
    // The count is part of the dictionary id ("d0", "d255" and so on), so each case builds a
    // segment of its own in the shared generation. With one id for all, a later case would meet a
    // phase that is already finished and get no reports.
    MemorySource source("d" + std::to_string(c.articles), "1", "T",
                        testing::numbered_articles(c.articles));
    Calls calls;
    auto segment = run(source, SearchIndex::Phase::headwords, &calls);
    ASSERT_TRUE(segment.has_value()) << segment.error().text();
    EXPECT_TRUE(segment->headwords_ready);
    EXPECT_FALSE(segment->fts_ready);
    EXPECT_EQ(calls, c.calls) << c.articles;
  }
}

// A batch larger than the progress step still reports progress at every
// step, while none of the batch is committed yet.
TEST_F(SegmentBuild, ProgressWithinALargeBatchAtEveryStep) {
  constexpr std::uint64_t kStep = SearchIndex::kProgressArticles;
  // Replaces the 256 from SetUp. The source has 2 * kStep + 1 articles, fewer than 3 * kStep, so
  // no batch fills before the end and the reports can come from the progress step alone.
  index_->set_build_batch(3 * kStep);
  MemorySource source("a", "1", "T", testing::numbered_articles(2 * kStep + 1));
  Calls calls;
  std::vector<std::int64_t> committed;
  auto segment = index_->prepare(
      source, generation_, SearchIndex::Phase::headwords, cancel_,
      [&](std::uint64_t done, std::uint64_t total) -> vorlane_model::error::Result<void> {
        calls.emplace_back(done, total);
        // Counts the documents from inside the callback, so each report is paired with what a
        // query on the index could see at that moment.
        committed.push_back(scalar(*index_, "SELECT count(*) FROM documents"));
        return {};
      });
  ASSERT_TRUE(segment.has_value()) << segment.error().text();
  const std::uint64_t total = 2 * kStep + 1;
  EXPECT_EQ(calls, (Calls{{kStep, total}, {2 * kStep, total}, {total, total}}));
  // The last report comes just before the phase's last commit.
  EXPECT_EQ(committed, (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents"), static_cast<std::int64_t>(total));
}

// Checks the order of the phases: full text is refused before headwords, and a headword phase that
// has finished succeeds again without doing the work.
TEST_F(SegmentBuild, FinishedPhaseIsNotRepeatedAndFullTextNeedsHeadwords) {
  MemorySource source("a", "1", "T", testing::numbered_articles(3));
  auto early = run(source, SearchIndex::Phase::full_text);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().code, "headwords_not_ready");
  // The refusal comes before a segment row is written, so the early call leaves no trace for the
  // later phases to trip over.
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM segments"), 0);

  ASSERT_TRUE(run(source, SearchIndex::Phase::headwords).has_value());
  Calls calls;
  auto again = run(source, SearchIndex::Phase::headwords, &calls);
  ASSERT_TRUE(again.has_value());
  // Even an empty source reports once when its phase runs, so no calls at all means the second run
  // did not go through the articles again.
  EXPECT_TRUE(calls.empty());
  auto full = run(source, SearchIndex::Phase::full_text);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->headwords_ready && full->fts_ready);
}

// The full-text phase has FTS5 hold 32 MiB of rows in memory before it
// writes them out as a segment of its index, not FTS5's own 1 MiB.
TEST_F(SegmentBuild, FullTextPhaseHoldsLargerPendingRows) {
  MemorySource source("a", "1", "T", testing::numbered_articles(3));
  ASSERT_TRUE(run(source, SearchIndex::Phase::headwords).has_value());
  // FTS5 keeps its settings in the table named after the full-text table with "_config" added. The
  // row is absent after the headword phase, so the value read later was written by the full-text
  // phase.
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM fulltext_config WHERE k='hashsize'"), 0);
  ASSERT_TRUE(run(source, SearchIndex::Phase::full_text).has_value());
  // 32 << 20 is 33,554,432 bytes, the 32 MiB named above.
  EXPECT_EQ(scalar(*index_, "SELECT v FROM fulltext_config WHERE k='hashsize'"), 32 << 20);
}

// A phase answers once its rows are on disk: its commits sync the log, so
// nothing it wrote there waits for a sync. The log copier then moves the
// rows into the database file itself, after the phase has answered.
TEST_F(SegmentBuild, EachPhaseAnswersWithItsRowsSyncedAndThenCopiedIntoTheDatabaseFile) {
  TestFolder folder;
  // The recorder is created before open_second is called. The fixture's own index was opened
  // earlier, in SetUp, so this test uses a second index instead. Being declared first, the
  // recorder also outlives that index.
  testing::SyncRecordingVfs vfs;
  auto [index, generation] = open_second(folder);
  ASSERT_TRUE(index);
  MemorySource source("a", "1", "T", testing::numbered_articles(600));
  struct Case {
    SearchIndex::Phase phase;
    const char* ready;
    const char* rows;
  };
  // The order matters, as the full-text phase is refused until headwords are ready. Each case
  // pairs the segment's ready flag with a query that gives 600 once the phase's rows are there.
  const Case cases[] = {
      {SearchIndex::Phase::headwords, "SELECT headwords_ready FROM segments",
       "SELECT count(*) FROM documents"},
      {SearchIndex::Phase::full_text, "SELECT fts_ready FROM segments",
       "SELECT rows FROM ranking_segments"},
  };
  // SQLite names the write-ahead log after the database file with "-wal" added.
  const std::string log = index->index_path().string() + "-wal";
  // Asks for both the flag and the rows in the database file by itself, so rows that are still in
  // the log alone do not count as copied.
  auto copied = [&](const Case& c) {
    return testing::scalar_in_file_alone(folder, index->index_path(), c.ready) == 1 &&
           testing::scalar_in_file_alone(folder, index->index_path(), c.rows) == 600;
  };
  auto ignore = [](std::uint64_t, std::uint64_t) -> vorlane_model::error::Result<void> {
    return {};
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(index->prepare(source, generation, c.phase, cancel_, ignore).has_value());
    // Checked straight after prepare returns, with no waiting, because the sync is part of what
    // the answer promises.
    EXPECT_FALSE(vfs.unsynced(log)) << c.ready;
    EXPECT_EQ(scalar(*index, c.rows), 600) << c.rows;
    // The copy into the database file happens after the answer, so this check polls instead of
    // looking once.
    EXPECT_TRUE(testing::eventually([&] { return copied(c); })) << c.rows;
  }
}

// Follows two articles through both phases and checks how their headwords and zones end up as key
// rows, document columns and full-text columns.
TEST_F(SegmentBuild, DocumentKeysColumnsAndSnippet) {
  std::string long_text;
  // Each repeat is 10 characters but 14 bytes, as the four Cyrillic letters take two bytes each in
  // UTF-8. A cut made by bytes would therefore give a different result from one made by
  // characters.
  for (int i = 0; i < 30; ++i) long_text += "ёжик-12345";  // 300 characters
  MemorySource source(
      "a", "1", "Title",
      {article("e1", {"Café", "CAFÉ  ", "cafe"},
               {zone(ZoneKind::definition, "A place"), zone(ZoneKind::comment, "Note One"),
                zone(ZoneKind::other, "more"), zone(ZoneKind::translation, "Кафе")}),
       article("e2", {"Long"}, {zone(ZoneKind::comment, long_text)})});
  ASSERT_TRUE(run(source, SearchIndex::Phase::headwords).has_value());
  ASSERT_TRUE(run(source, SearchIndex::Phase::full_text).has_value());

  // "Café" and "CAFÉ  " fold to the same form once case and trailing spaces are gone, and a
  // document keeps one row per form. The accent is kept, so "cafe" stays a separate form.
  EXPECT_EQ(scalar(*index_,
                   "SELECT count(*) FROM headwords h JOIN documents d ON d.id=h.doc_id "
                   "WHERE d.entry_id='e1'"),
            2);  // "café" twice, "cafe"
  EXPECT_EQ(text_value(*index_, "SELECT sort_form FROM documents WHERE entry_id='e1'"), "café");
  // The snippet keeps the case of the text and the order of the zones, whatever their kind, and
  // puts a space after each zone, the last one included.
  EXPECT_EQ(text_value(*index_, "SELECT snippet FROM documents WHERE entry_id='e1'"),
            "A place Note One more Кафе ");
  EXPECT_EQ(text_value(*index_, "SELECT dictionary_title FROM documents WHERE entry_id='e1'"),
            "Title");
  // The snippet is cut at 240 characters. The whole text is 420 bytes for 300 characters, so the
  // expected length is 420 * 240 / 300 = 336 bytes, which is exactly 24 repeats and splits no
  // letter.
  EXPECT_EQ(text_value(*index_, "SELECT snippet FROM documents WHERE entry_id='e2'"),
            long_text.substr(0, long_text.size() * 240 / 300));
  const std::string row =
      "SELECT %s FROM fulltext f JOIN documents d ON d.id=f.rowid WHERE "
      "d.entry_id='e1'";
  // Puts the column name in place of "%s" in the query. A full-text row has the id of its document
  // as its rowid, which is what the join relies on.
  auto column = [&](const char* name) {
    std::string sql = row;
    sql.replace(sql.find("%s"), 2, name);
    return text_value(*index_, sql);
  };
  // Unlike the key rows, the full-text column keeps repeated forms: three headwords give three
  // words.
  EXPECT_EQ(column("headwords"), "café café cafe");
  EXPECT_EQ(column("definition"), "a place");
  EXPECT_EQ(column("translation"), "кафе");
  EXPECT_EQ(column("example"), "");
  // Comment zones and zones of kind other share this column, joined in the order of the article.
  EXPECT_EQ(column("other"), "note one more");
}

// A phase that fails midway keeps its full batches but does not mark the segment ready, and
// running it again replaces those rows instead of adding to them.
TEST_F(SegmentBuild, FailedPhaseKeepsWholeBatchesAndRerunStartsClean) {
  MemorySource source("a", "1", "T", testing::numbered_articles(600));
  // Lies inside the second batch: the first 256 articles are committed by then, and those after
  // them are lost with the unfinished batch.
  source.fail_at = 301;
  auto failed = run(source, SearchIndex::Phase::headwords);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "invalid_data");
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents"), 256);
  auto segment = index_->segment_status(generation_, "a", "1");
  ASSERT_TRUE(segment.has_value() && segment->has_value());
  EXPECT_FALSE((*segment)->headwords_ready);

  // Zero turns the failure off, so the same source now hands over its 600 articles.
  source.fail_at = 0;
  ASSERT_TRUE(run(source, SearchIndex::Phase::headwords).has_value());
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents"), 600);
  // If the rerun had kept the 256 earlier rows, the table would hold 856 documents with repeated
  // entry ids.
  EXPECT_EQ(scalar(*index_, "SELECT count(DISTINCT entry_id) FROM documents"), 600);
}

TEST_F(SegmentBuild, ArticleCountMustMatchTheManifest) {
  MemorySource source("a", "1", "T", testing::numbered_articles(3));
  // The source now claims 4 articles while it still hands over 3.
  source.entries_ = 4;
  auto result = run(source, SearchIndex::Phase::headwords);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "entry_count_mismatch");
  // Three articles never fill a batch, and the mismatch is found before the last commit, so
  // nothing is kept.
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents"), 0);
}

// A cancel that arrives with the very last report still ends the phase as cancelled, although
// every article was handed over and the callback returned success.
TEST_F(SegmentBuild, CancellationWinsOverTheOutcome) {
  MemorySource source("a", "1", "T", testing::numbered_articles(300));
  auto result = index_->prepare(
      source, generation_, SearchIndex::Phase::headwords, cancel_,
      [this](std::uint64_t done, std::uint64_t) -> vorlane_model::error::Result<void> {
        // The report at 300 comes before the last commit, so the 44 articles after the first batch
        // are dropped and 256 documents remain.
        if (done == 300) cancel_.cancel();
        return {};
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "cancelled");
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents"), 256);
}

// Takes articles the whole way: pushed to a builder, finished as a package, opened by a reader and
// indexed in both phases.
TEST_F(SegmentBuild, PublishedPackagesAreIndexedThroughTheirReader) {
  auto metadata = vorlane_model::package::PackageMetadata::make("pkg", "v1");
  metadata.metadata.title = "Packaged";
  auto builder = vorlane_storage::package::PackageBuilder::create(folder_ / "staging", metadata);
  ASSERT_TRUE(builder.has_value()) << builder.error().text();
  for (auto& a : testing::numbered_articles(300)) {
    a.entry.zones = {zone(ZoneKind::definition, "text of " + a.entry_id)};
    ASSERT_TRUE(builder->push(a.entry).has_value());
  }
  ASSERT_TRUE(builder->metadata(metadata.metadata).has_value());
  // finish is called on an rvalue, so the builder is given up here; from this point the finished
  // package is used through its path.
  auto package = std::move(*builder).finish();
  ASSERT_TRUE(package.has_value()) << package.error().text();
  auto reader = vorlane_storage::package::PackageReader::open(package->path);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  Calls calls;
  auto progress = [&calls](std::uint64_t done,
                           std::uint64_t total) -> vorlane_model::error::Result<void> {
    calls.emplace_back(done, total);
    return {};
  };
  ASSERT_TRUE(
      index_->prepare_headwords_with_progress(*reader, generation_, cancel_, progress).has_value());
  auto segment = index_->prepare_fulltext_with_progress(*reader, generation_, cancel_, progress);
  ASSERT_TRUE(segment.has_value()) << segment.error().text();
  EXPECT_TRUE(segment->headwords_ready && segment->fts_ready);
  // One list collects both phases. The first two pairs come from the headword phase and the last
  // two from the full-text phase, each reporting at the batch boundary and at the end.
  EXPECT_EQ(calls, (Calls{{256, 300}, {300, 300}, {256, 300}, {300, 300}}));
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM documents WHERE dictionary_title='Packaged'"),
            300);
  // The inner double quotes make the term an FTS5 string. The word occurs in the definition of one
  // article, "text of e299", so one row matches.
  EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM fulltext WHERE fulltext MATCH '\"e299\"'"), 1);
}

// A published package's articles are read ahead of the writer: they still
// arrive in source order, and the first failure of either side, the
// writer's or the reading's, ends the phase with its own error, the whole
// batches before it kept.
TEST_F(SegmentBuild, ArticlesReadAheadArriveInOrderAndTheFirstFailureEndsThePhase) {
  struct Case {
    std::int64_t damaged;  // source order of an article whose data is not JSON; -1: none
    bool halt_at_first_batch;
    const char* code;  // nullptr: the phase succeeds
    std::int64_t documents;
  };
  // Source order counts from 0 and batches hold 256, so damage at 600 leaves the two batches
  // covering 0 to 511, which is 512 documents, while damage at 3 spoils the first batch and leaves
  // none. The halt at 256 comes from the callback, and the batch it reports on is still kept.
  const Case cases[] = {
      {-1, true, "halted", 256},
      {600, false, "invalid_data", 512},
      {3, false, "invalid_data", 0},
      {-1, false, nullptr, 700},
  };
  int version = 0;
  for (const Case& c : cases) {
    // A segment of its own per case: a failed phase keeps its whole batches.
    const std::string v = "v" + std::to_string(++version);
    SCOPED_TRACE(v);
    TestFolder packages;
    auto metadata = vorlane_model::package::PackageMetadata::make("pkg", v);
    auto builder = vorlane_storage::package::PackageBuilder::create(packages / "p", metadata);
    ASSERT_TRUE(builder.has_value()) << builder.error().text();
    for (auto& a : testing::numbered_articles(700)) ASSERT_TRUE(builder->push(a.entry));
    auto package = std::move(*builder).finish();
    ASSERT_TRUE(package.has_value()) << package.error().text();
    if (c.damaged >= 0) {
      // Edits the finished package's database directly and before the reader opens it. A lone "{"
      // is cut-off JSON, so the row can be read but its data cannot be parsed.
      auto content = vorlane_storage::sqlite::Connection::open(package->path / "content.sqlite");
      ASSERT_TRUE(content.has_value());
      ASSERT_TRUE(content->execute_batch("UPDATE entries SET data='{' WHERE source_order=" +
                                         std::to_string(c.damaged)));
    }
    auto reader = vorlane_storage::package::PackageReader::open(package->path);
    ASSERT_TRUE(reader.has_value()) << reader.error().text();
    auto progress = [&c](std::uint64_t done, std::uint64_t) -> vorlane_model::error::Result<void> {
      // An error returned by the callback ends the phase, and its code is expected to come back
      // unchanged from prepare.
      if (c.halt_at_first_batch && done == 256) return vorlane_model::error::fail("halted", "");
      return {};
    };
    auto result = index_->prepare_headwords_with_progress(*reader, generation_, cancel_, progress);
    if (c.code == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, c.code);
    }
    // The text ends in "ORDER BY " so that each use adds the column; the version filter keeps out
    // rows that earlier cases left in the same index.
    const std::string documents =
        "SELECT headword FROM documents WHERE dictionary_version='" + v + "' ORDER BY ";
    EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM (" + documents + "id)"), c.documents);
    // Documents are numbered as their articles were handed over.
    EXPECT_EQ(text_value(*index_, "SELECT group_concat(headword, ',') FROM (" + documents + "id)"),
              numbered("w", c.documents));
  }
}

// Each batch of rows is parsed on whichever thread takes it, so a later
// batch may fail before an earlier one is parsed: the phase still ends at
// the first damaged article in source order, everything before it handed
// over in order and its whole batches kept.
TEST_F(SegmentBuild, ArticlesParsedOnSeveralThreadsEndAtTheFirstDamagedOneInSourceOrder) {
  struct Case {
    std::vector<std::int64_t> damaged;  // source orders of articles whose data is not JSON
    std::int64_t documents;
  };
  // What counts is the smallest damaged order, rounded down to a multiple of 256. Damage at 256 is
  // the first article of the second batch and keeps 256 documents; 520 keeps 512. Damage at 699,
  // the very last article, loses the final 188, because that short batch is never committed.
  const Case cases[] = {
      {{100, 300}, 0},
      {{256, 699}, 256},
      {{520, 650, 651}, 512},
      {{699}, 512},
  };
  TestFolder packages;
  int version = 0;
  for (const Case& c : cases) {
    const std::string v = "p" + std::to_string(++version);
    SCOPED_TRACE(v);
    auto metadata = vorlane_model::package::PackageMetadata::make("pkg", v);
    auto builder = vorlane_storage::package::PackageBuilder::create(packages / v, metadata);
    ASSERT_TRUE(builder.has_value()) << builder.error().text();
    for (auto& a : testing::numbered_articles(700)) ASSERT_TRUE(builder->push(a.entry));
    auto package = std::move(*builder).finish();
    ASSERT_TRUE(package.has_value()) << package.error().text();
    {
      auto content = vorlane_storage::sqlite::Connection::open(package->path / "content.sqlite");
      ASSERT_TRUE(content.has_value());
      for (std::int64_t order : c.damaged)
        ASSERT_TRUE(content->execute_batch("UPDATE entries SET data='{' WHERE source_order=" +
                                           std::to_string(order)));
    }
    auto reader = vorlane_storage::package::PackageReader::open(package->path);
    ASSERT_TRUE(reader.has_value()) << reader.error().text();
    // Holds the last reported count. It stays 0 when the first batch is damaged, since no report
    // is made then.
    std::uint64_t handed = 0;
    auto progress = [&handed](std::uint64_t done,
                              std::uint64_t) -> vorlane_model::error::Result<void> {
      handed = done;
      return {};
    };
    auto result = index_->prepare_headwords_with_progress(*reader, generation_, cancel_, progress);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "invalid_data");
    // The last report equals the number of documents kept: no final report of 700 is made for a
    // phase that fails at its last article.
    EXPECT_EQ(static_cast<std::int64_t>(handed), c.documents);
    EXPECT_EQ(text_value(*index_,
                         "SELECT group_concat(headword, ',') FROM (SELECT headword FROM "
                         "documents WHERE dictionary_version='" +
                             v + "' ORDER BY id)"),
              numbered("w", c.documents));
  }
}

// Articles of a few hundred KiB each are read ahead in batches cut by the
// size of their data: they still arrive in source order with their text,
// and a damaged one still ends the phase with its own error.
TEST_F(SegmentBuild, LargeArticlesReadAheadArriveInOrder) {
  constexpr std::int64_t kArticles = 12;
  std::string text;
  // Words of 6 or 7 bytes each add up to roughly 276,000 bytes, so the twelve articles together
  // hold over 3 MB of text.
  for (int i = 0; i < 40000; ++i) text += "word" + std::to_string(i % 97) + " ";
  // -1 builds the package undamaged; 9 damages the tenth of its twelve articles.
  for (const std::int64_t damaged : {std::int64_t{-1}, std::int64_t{9}}) {
    const std::string v = damaged < 0 ? "large" : "large-damaged";
    SCOPED_TRACE(v);
    TestFolder packages;
    auto builder = vorlane_storage::package::PackageBuilder::create(
        packages / "p", vorlane_model::package::PackageMetadata::make("pkg", v));
    ASSERT_TRUE(builder.has_value()) << builder.error().text();
    for (std::int64_t i = 0; i < kArticles; ++i) {
      // The zone opens with a word carrying the article's number, so the start of the snippet
      // shows later which article's text a document received.
      auto a = article("e" + std::to_string(i), {"w" + std::to_string(i)},
                       {zone(ZoneKind::definition, "first" + std::to_string(i) + " " + text)});
      ASSERT_TRUE(builder->push(a.entry));
    }
    auto package = std::move(*builder).finish();
    ASSERT_TRUE(package.has_value()) << package.error().text();
    if (damaged >= 0) {
      auto content = vorlane_storage::sqlite::Connection::open(package->path / "content.sqlite");
      ASSERT_TRUE(content.has_value());
      ASSERT_TRUE(content->execute_batch("UPDATE entries SET data='{' WHERE source_order=" +
                                         std::to_string(damaged)));
    }
    auto reader = vorlane_storage::package::PackageReader::open(package->path);
    ASSERT_TRUE(reader.has_value()) << reader.error().text();
    auto result = index_->prepare_headwords_with_progress(
        *reader, generation_, cancel_,
        [](std::uint64_t, std::uint64_t) -> vorlane_model::error::Result<void> { return {}; });
    const std::string documents =
        "SELECT headword, snippet FROM documents WHERE dictionary_version='" + v + "' ORDER BY id";
    if (damaged >= 0) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, "invalid_data");
      // Twelve articles never fill an index batch of 256, so the nine sound articles before the
      // damaged one are not kept either.
      EXPECT_EQ(scalar(*index_, "SELECT count(*) FROM (" + documents + ")"), 0);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(text_value(*index_, "SELECT group_concat(headword, ',') FROM (" + documents + ")"),
              numbered("w", kArticles));
    // Takes the snippet up to its first space, for example "first3" from "first3 word0 word1",
    // which shows that the text stayed with its own headword.
    EXPECT_EQ(text_value(*index_,
                         "SELECT group_concat(substr(snippet, 1, instr(snippet, ' ') - 1), ',') "
                         "FROM (" +
                             documents + ")"),
              numbered("first", kArticles));
  }
}

// Counts how often a phase reads the articles of the source it wraps.
class CountingSource final : public SegmentSource {
 public:
  // Holds a reference and does not own the source, so the wrapped source has to outlive this
  // object.
  explicit CountingSource(const SegmentSource& inner) : inner_(inner) {}
  const std::string& dictionary_id() const override { return inner_.dictionary_id(); }
  const std::string& dictionary_version() const override { return inner_.dictionary_version(); }
  const std::string& title() const override { return inner_.title(); }
  std::uint64_t entries() const override { return inner_.entries(); }
  vorlane_model::error::Result<void> for_each_entry(const EntryHandler& handler) const override {
    // Counted before the inner call, so a pass that fails partway counts as a read too.
    ++reads;
    return inner_.for_each_entry(handler);
  }
  // Mutable because for_each_entry is const in the interface, yet has to count.
  mutable int reads = 0;

 private:
  const SegmentSource& inner_;
};

// Every full-text row and ranking row of version "a" 1, in a fixed order.
std::string full_text_dump(const SearchIndex& index) {
  // Joins four dumps: the full-text columns, the kept ranking entries with their data in hex, the
  // document count of each term, and the document lengths. Each is sorted in a subquery, so two
  // indexes can be compared as plain strings. Document ids are part of the text, so equal dumps
  // also need equal numbering, and dictionary "a" has to be built first in both indexes.
  return text_value(
             index,
             "SELECT group_concat(x, '|') FROM (SELECT d.entry_id||':'||f.rowid||':'||f.headwords||"
             "':'||f.definition||':'||f.translation||':'||f.example||':'||f.other AS x FROM "
             "fulltext f JOIN documents d ON d.id=f.rowid WHERE d.dictionary_id='a' ORDER BY "
             "d.entry_id)") +
         text_value(index,
                    "SELECT group_concat(x, '|') FROM (SELECT k.term||':'||k.frequency||':'||"
                    "hex(k.data) AS x FROM ranking_kept k JOIN ranking_segments s ON "
                    "s.id=k.segment_id WHERE s.dictionary_id='a' ORDER BY k.term,k.frequency)") +
         text_value(index,
                    "SELECT group_concat(x, '|') FROM (SELECT t.term||':'||t.documents AS x FROM "
                    "ranking_terms t JOIN ranking_segments s ON s.id=t.segment_id WHERE "
                    "s.dictionary_id='a' ORDER BY t.term)") +
         text_value(index,
                    "SELECT group_concat(x, '|') FROM (SELECT l.doc_id||':'||l.length AS x FROM "
                    "ranking_lengths l JOIN ranking_segments s ON s.id=l.segment_id WHERE "
                    "s.dictionary_id='a' ORDER BY l.doc_id)");
}

// A full-text phase that directly follows the headword phase of the same segment uses what that
// phase read, and must write the same rows as one that reads the articles again.
TEST_F(SegmentBuild, TheFullTextPhaseTakesWhatItsOwnHeadwordPhaseRead) {
  std::vector<testing::Article> articles = testing::numbered_articles(600);
  for (std::size_t i = 0; i < articles.size(); ++i) {
    articles[i].entry.headwords.push_back({"Extra " + std::to_string(i % 7), "", {}});
    // The articles vary so that the ranking rows have something to differ in: each definition
    // number occurs in two articles, "example" occurs once or twice in each, and the comments
    // bring non-ASCII capitals to fold.
    articles[i].entry.zones = {
        zone(ZoneKind::definition, "Common words of " + std::to_string(i % 300)),
        zone(ZoneKind::example, i % 2 ? "an Example" : "example  Twice example"),
        zone(ZoneKind::comment, "Ёлка " + std::to_string(i))};
  }
  MemorySource memory("a", "1", "T", articles);
  MemorySource other("b", "1", "T", testing::numbered_articles(3));

  CountingSource carried(memory);
  ASSERT_TRUE(run(carried, SearchIndex::Phase::headwords).has_value());
  ASSERT_TRUE(run(carried, SearchIndex::Phase::full_text).has_value());
  // One read for two phases: the full-text phase did not go back to the source.
  EXPECT_EQ(carried.reads, 1);

  // Another phase in between leaves the full-text phase to read the package.
  TestFolder folder;
  const auto [second, generation] = open_second(folder);
  ASSERT_TRUE(second && !generation.empty());
  auto& plain = *second;
  CountingSource read_twice(memory);
  auto phase = [&](const SegmentSource& source, SearchIndex::Phase which) {
    return plain.prepare(source, generation, which, cancel_, testing::ignore_progress());
  };
  ASSERT_TRUE(phase(read_twice, SearchIndex::Phase::headwords).has_value());
  // Has to come after the first headword phase, so that "a" gets the same document ids as in the
  // fixture's index, and before the full-text phase, so that nothing is left to carry over.
  ASSERT_TRUE(phase(other, SearchIndex::Phase::headwords).has_value());
  ASSERT_TRUE(phase(read_twice, SearchIndex::Phase::full_text).has_value());
  EXPECT_EQ(read_twice.reads, 2);

  const std::string expected = full_text_dump(plain);
  // Guards against two empty dumps comparing equal, by looking for the last article's row.
  EXPECT_NE(expected.find("e599:"), std::string::npos);
  EXPECT_NE(expected.find("example:"), std::string::npos);  // a ranked common term
  EXPECT_EQ(full_text_dump(*index_), expected);
}

// A document is numbered one past the largest id left in the table, as the
// table would number it itself: a rerun of the segment holding the largest
// ids numbers its documents from where its failed run began, a rerun of an
// earlier one goes past the segments built since.
TEST_F(SegmentBuild, DocumentsAreNumberedOnePastTheLargestIdLeft) {
  struct Step {
    const char* version;
    std::size_t count, fail_at;
    std::int64_t first, last;  // the segment's ids afterwards
  };
  // The first run of "a1" keeps ids 1 to 256; its rerun clears them, finds the table empty and
  // starts at 1 again. The failed "a2" keeps 401 to 656, then "b2" takes 657 to 756. When "a2"
  // runs again its old rows go, the largest id left is 756, and it gets 757 to 1056, leaving a gap
  // behind.
  const Step steps[] = {
      {"a1", 300, 270, 1, 256},   {"a1", 300, 0, 1, 300},   {"b1", 100, 0, 301, 400},
      {"a2", 300, 270, 401, 656}, {"b2", 100, 0, 657, 756}, {"a2", 300, 0, 757, 1056},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.version) + " failing at " + std::to_string(step.fail_at));
    MemorySource source("d", step.version, "T", testing::numbered_articles(step.count));
    source.fail_at = step.fail_at;
    // A fail_at of 0 means no failure, so the same field also says whether the run should succeed.
    EXPECT_EQ(run(source, SearchIndex::Phase::headwords).has_value(), step.fail_at == 0);
    const std::string segment =
        " FROM documents WHERE dictionary_version='" + std::string(step.version) + "'";
    EXPECT_EQ(scalar(*index_, "SELECT min(id)" + segment), step.first);
    EXPECT_EQ(scalar(*index_, "SELECT max(id)" + segment), step.last);
    // Together with the smallest and largest id, the count shows that the segment's ids run
    // without a gap.
    EXPECT_EQ(scalar(*index_, "SELECT count(*)" + segment), step.last - step.first + 1);
    // Each article's one key row names its own document.
    EXPECT_EQ(scalar(*index_,
                     "SELECT count(*) FROM headwords h JOIN documents d ON d.id=h.doc_id WHERE "
                     "d.dictionary_version='" +
                         std::string(step.version) + "' AND h.form='w'||(d.id-" +
                         std::to_string(step.first) + ")"),
              step.last - step.first + 1);
  }
}

// A package's articles prepared on the parsing threads for the full-text
// phase, when nothing was carried, give the rows the carry gives.
TEST_F(SegmentBuild, FullTextPhaseReadingThePackageMatchesTheCarriedOne) {
  // The id has to be "a", because full_text_dump selects the rows of that dictionary.
  auto metadata = vorlane_model::package::PackageMetadata::make("a", "1");
  auto builder = vorlane_storage::package::PackageBuilder::create(folder_ / "staging", metadata);
  ASSERT_TRUE(builder.has_value()) << builder.error().text();
  for (auto& a : testing::numbered_articles(700)) {
    a.entry.headwords.push_back({"Extra " + a.entry_id, "", {}});
    // Cutting the id to two characters makes words shared by many articles: "e1" stands for e1,
    // e10 to e19 and e100 to e199, 111 articles in all.
    a.entry.zones = {zone(ZoneKind::definition, "Text of " + a.entry_id.substr(0, 2)),
                     zone(ZoneKind::example, "Ёлка example")};
    ASSERT_TRUE(builder->push(a.entry).has_value());
  }
  auto package = std::move(*builder).finish();
  ASSERT_TRUE(package.has_value()) << package.error().text();
  auto reader = vorlane_storage::package::PackageReader::open(package->path);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  auto ignore = testing::ignore_progress();
  // The two phases follow each other directly, so this index gives the carried result that the
  // second one is compared with.
  ASSERT_TRUE(index_->prepare_headwords_with_progress(*reader, generation_, cancel_, ignore));
  ASSERT_TRUE(index_->prepare_fulltext_with_progress(*reader, generation_, cancel_, ignore));

  TestFolder folder;
  const auto [second, generation] = open_second(folder);
  ASSERT_TRUE(second && !generation.empty());
  auto& read = *second;
  MemorySource other("b", "1", "T", testing::numbered_articles(3));
  ASSERT_TRUE(read.prepare_headwords_with_progress(*reader, generation, cancel_, ignore));
  // The phase of another segment in between leaves nothing to carry, so the full-text phase below
  // reads the package. Running it after the package's own headword phase keeps the document ids
  // equal in both indexes.
  ASSERT_TRUE(read.prepare(other, generation, SearchIndex::Phase::headwords, cancel_, ignore));
  ASSERT_TRUE(read.prepare_fulltext_with_progress(*reader, generation, cancel_, ignore));

  const std::string expected = full_text_dump(*index_);
  // The source text has a capital letter, so finding the lower-case word shows that the dump is
  // not empty and holds folded text.
  EXPECT_NE(expected.find("ёлка"), std::string::npos);
  EXPECT_EQ(full_text_dump(read), expected);
}

}  // namespace
}  // namespace vorlane_search::index
