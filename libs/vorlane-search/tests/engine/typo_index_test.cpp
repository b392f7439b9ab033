/*
 * Tests the typo index through SearchIndex: the words offered for a misspelled query, the status
 * reported with them, and how a refresh follows the library, resumes after a failure, limits its
 * writes and replaces unusable files. A test adds versions to the fixture's generation, activates
 * it and refreshes the typo file before it expects suggestions. The fixture's generation and
 * version list feed those calls, so a test that starts a new generation must update both. Stored
 * rows are checked over a separate SQLite connection to the typo file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine_fixture.hpp"
#include "vorlane_model/search/search_assistance.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/typo/typo_words.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index {
namespace {

using testing::article;
using testing::MemorySource;
using vorlane_model::search::SearchAssistance;
using vorlane_model::search::TypoStatus;
using vorlane_testing::TestFolder;
using Words = std::vector<std::string>;

class TypoIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = *SearchIndex::open(folder_.path());
    generation_ = *index_->begin_generation();
  }

  // A version whose articles have one headword each.
  void add_version(const std::string& id, const Words& words) {
    // Article ids join the version id and the position, so the first two articles of "a" are "a0"
    // and "a1".
    std::vector<testing::Article> articles;
    for (std::size_t i = 0; i < words.size(); ++i) {
      articles.push_back(article(id + std::to_string(i), {words[i]}));
    }
    MemorySource source(id, "1", id, std::move(articles));
    testing::build_both(*index_, source, generation_);
    // Later calls to activate(), refresh() and the short suggest() cover this version as well.
    versions_.push_back({id, "1"});
  }

  // A failed ASSERT here ends only this helper; the calling test records the failure and runs on.
  void activate() {
    ASSERT_TRUE(index_->activate_complete_generation(generation_, versions_).has_value());
  }

  vorlane_model::error::Result<void> refresh() {
    return index_->refresh_typo_index(versions_, cancel_);
  }

  // `expected` is passed apart from the list, so a test can claim a scope larger than the versions
  // it names.
  SearchAssistance suggest(const std::string& query, std::span<const VersionKey> versions,
                           std::size_t expected) const {
    return index_->typo_suggestions(generation_, versions, expected, query, cancel_);
  }
  SearchAssistance suggest(const std::string& query) const {
    return suggest(query, versions_, versions_.size());
  }

  // Returns -1 when the file cannot be opened or the query fails, which no row count can equal. An
  // expected 0 therefore also proves that the table exists.
  std::int64_t typo_scalar(const std::string& sql) const {
    auto connection = vorlane_storage::sqlite::Connection::open(index_->typo_path());
    if (!connection) return -1;
    auto value = connection->query_int64(sql);
    return value ? *value : -1;
  }

  static Words offered(const SearchAssistance& assistance) {
    Words out;
    for (const auto& s : assistance.suggestions) out.push_back(s.query);
    return out;
  }

  // Declared before index_, so it is destroyed after the fixture has let go of the index.
  TestFolder folder_;
  std::shared_ptr<SearchIndex> index_;
  std::string generation_;
  std::vector<VersionKey> versions_;
  vorlane_model::import::CancelToken cancel_;
};

TEST_F(TypoIndex, OffersWordsOneEditAwayInRankOrder) {
  // One letter longer than the query of 33 below, so it would be offered as one edit away if it
  // were stored.
  const std::string long_word(34, 'q');
  // "ab" is one deletion from the query "abx", and "Capital" one substitution from "capital", yet
  // neither may be offered.
  add_version("a", {"word", "ward", "cart", "card", "care", "abc", "ab", long_word, "Capital",
                    "two words", "кошка"});
  // "карты" and "карта" differ in one letter but in two UTF-8 bytes (D1 8B against D0 B0), so a
  // distance of 1 holds only when characters are counted.
  add_version("b", {"card", "карта"});
  activate();
  ASSERT_TRUE(refresh().has_value());
  struct Case {
    std::string query;
    Words suggestions;
  };
  const Case cases[] = {
      {"wrod", {"word"}},                  // transposition; "ward" is two edits off
      {"carx", {"card", "care", "cart"}},  // one entry for "card" of both versions
      {"word", {"ward"}},                  // itself is no suggestion
      {"abcd", {"abc"}},                   // 3 characters are stored, 2 are not
      {"abx", {"abc"}},
      {std::string(33, 'q'), {}},  // 34 characters are not stored
      {"capital", {}},             // keys are normalized, capitals never stored
      {"кошко", {"кошка"}},
      {"карты", {"карта"}},
  };
  for (const auto& c : cases) {
    auto assistance = suggest(c.query);
    // Ready is expected even where the list is empty, so an empty list means no match and not an
    // unbuilt index.
    EXPECT_EQ(assistance.typo_status, TypoStatus::ready) << c.query;
    EXPECT_EQ(offered(assistance), c.suggestions) << c.query;
    EXPECT_FALSE(assistance.limited) << c.query;
    for (const auto& s : assistance.suggestions) EXPECT_EQ(s.distance, 1);
  }
}

TEST_F(TypoIndex, StatusTellsHowMuchOfTheScopeIsReady) {
  add_version("a", {"word"});
  add_version("b", {"ward"});
  activate();
  EXPECT_EQ(suggest("wrod").typo_status, TypoStatus::building);  // no file yet
  ASSERT_TRUE(refresh().has_value());
  std::vector<VersionKey> three = versions_;
  // Version "c" is never added, so no refresh has prepared it.
  three.push_back({"c", "1"});
  struct Case {
    std::vector<VersionKey> versions;
    std::size_t expected;
    TypoStatus status;
  };
  // No versions out of none expected is ready, two of two is ready, two of three is partial, and
  // none of one is building. The last case names no version but expects one, which shows that the
  // status depends on the expected count and not only on the list.
  const Case cases[] = {
      {{}, 0, TypoStatus::ready},      {versions_, 2, TypoStatus::ready},
      {three, 3, TypoStatus::partial}, {{{"c", "1"}}, 1, TypoStatus::building},
      {{}, 1, TypoStatus::building},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggest("wrod", c.versions, c.expected).typo_status, c.status) << c.expected;
  }
}

TEST_F(TypoIndex, RefreshFollowsTheActiveGenerationAndTheLibrary) {
  std::vector<VersionKey> none;
  // With no versions to cover, a refresh succeeds without creating the file.
  ASSERT_TRUE(index_->refresh_typo_index(none, cancel_).has_value());
  EXPECT_FALSE(std::filesystem::exists(index_->typo_path()));

  add_version("a", {"word"});
  add_version("b", {"ward"});
  activate();
  ASSERT_TRUE(refresh().has_value());
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_segments WHERE ready=1"), 2);

  const auto old_generation = generation_;
  generation_ = *index_->begin_generation();
  // The same version key now holds "world" in place of "word", so rows left from the old
  // generation would show up in the suggestions.
  MemorySource a("a", "1", "a", {article("a0", {"world"})});
  testing::build_both(*index_, a, generation_);
  // Version "b" is left out here, so its segment has to go as well.
  versions_ = {{"a", "1"}};
  activate();
  ASSERT_TRUE(refresh().has_value());
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_segments"), 1);
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_segments WHERE generation_id='" +
                        old_generation + "'"),
            0);
  // "worl" is one edit from both "world" and the old "word"; offering only the first shows that
  // the old words are gone.
  EXPECT_EQ(offered(suggest("worl")), (Words{"world"}));

  // An empty list clears an existing file's rows but leaves the file and its tables, or the counts
  // below would be -1.
  ASSERT_TRUE(index_->refresh_typo_index(none, cancel_).has_value());
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_segments"), 0);
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_keys"), 0);
}

TEST_F(TypoIndex, InterruptedScanResumesAfterTheLastCommittedBatch) {
  Words words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // Writes i in base 26, lowest digit first and padded to four letters: 0 gives "aaaa", 27 gives
    // "bbaa" and 2999 gives "jlea". The words are all different, so each document adds one row.
    for (int n = i; w.size() < 4; n /= 26) w.push_back(static_cast<char>('a' + n % 26));
    words.push_back(w);
  }
  add_version("a", words);
  activate();
  ASSERT_TRUE(refresh().has_value());
  {
    // Start over with a scan that fails at the 2500th document, as a crash
    // would.
    auto writer = vorlane_storage::sqlite::Connection::open(index_->typo_path());
    ASSERT_TRUE(writer
                    ->execute_batch("PRAGMA foreign_keys=ON;DELETE FROM typo_segments;"
                                    "CREATE TRIGGER stop AFTER INSERT ON typo_words "
                                    "WHEN (SELECT count(*) FROM typo_words)>=2500 "
                                    "BEGIN SELECT RAISE(ABORT,'stop'); END;")
                    .has_value());
  }
  auto failed = refresh();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "database_error");
  EXPECT_EQ(suggest("zzzz").typo_status, TypoStatus::unavailable);  // building after a failure
  // Skipping 2047 rows yields the 2048th document, the last of the first batch. The second batch
  // fails at word 2500, so its 452 words are rolled back.
  const auto id_2048 =
      testing::scalar(*index_, "SELECT id FROM documents ORDER BY id LIMIT 1 OFFSET 2047");
  // The resume point and the stored words must agree: a point further on would skip documents, an
  // earlier one would scan some twice.
  EXPECT_EQ(typo_scalar("SELECT last_document FROM typo_segments"), id_2048);
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_words"), 2048);
  {
    auto writer = vorlane_storage::sqlite::Connection::open(index_->typo_path());
    // The trigger would stop the next refresh at the same word.
    ASSERT_TRUE(writer->execute_batch("DROP TRIGGER stop;").has_value());
  }
  ASSERT_TRUE(refresh().has_value());
  // The 2048 committed words plus the 952 still to scan; none is lost or stored twice.
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM typo_words"), 3000);
  EXPECT_EQ(suggest("zzzz").typo_status, TypoStatus::ready);
}

// Every row the refresh writes to the typo file, recorded by triggers in
// the order written: the segment it belongs to and, for a key, its
// signature and word.
constexpr const char* kRecordWrites = R"sql(
CREATE TABLE written(id INTEGER PRIMARY KEY, what TEXT, segment INTEGER, signature TEXT,
                     word INTEGER);
CREATE TRIGGER segment_in AFTER INSERT ON typo_segments
  BEGIN INSERT INTO written(what,segment) VALUES('segment',NEW.id); END;
CREATE TRIGGER segment_set AFTER UPDATE ON typo_segments
  BEGIN INSERT INTO written(what,segment) VALUES('segment',NEW.id); END;
CREATE TRIGGER segment_out AFTER DELETE ON typo_segments
  BEGIN INSERT INTO written(what,segment) VALUES('deleted',OLD.id); END;
CREATE TRIGGER word_in AFTER INSERT ON typo_words
  BEGIN INSERT INTO written(what,segment) VALUES('word',NEW.segment_id); END;
CREATE TRIGGER word_out AFTER DELETE ON typo_words
  BEGIN INSERT INTO written(what,segment) VALUES('deleted',OLD.segment_id); END;
CREATE TRIGGER key_in AFTER INSERT ON typo_keys
  BEGIN INSERT INTO written(what,segment,signature,word)
        VALUES('key',NEW.segment_id,NEW.signature,NEW.word_id); END;
CREATE TRIGGER key_out AFTER DELETE ON typo_keys
  BEGIN INSERT INTO written(what,segment) VALUES('deleted',OLD.segment_id); END;
)sql";

TEST_F(TypoIndex, RefreshAfterAnImportWritesOnlyTheAddedDictionary) {
  // 600 different words from "wordaa" to "wordbx", a large dictionary that the second refresh must
  // leave alone.
  Words large;
  for (int i = 0; i < 600; ++i)
    large.push_back("word" + std::string(1, 'a' + i % 26) + std::string(1, 'a' + i / 26));
  add_version("a", large);
  activate();
  ASSERT_TRUE(refresh().has_value());
  {
    auto typo = vorlane_storage::sqlite::Connection::open(index_->typo_path());
    // Installed after the first refresh, so `written` records only what the second one does.
    ASSERT_TRUE(typo->execute_batch(kRecordWrites).has_value());
  }
  // An import adds its version's segment to the active generation.
  const Words added = {"ward", "word", "card", "cart", "word", "ab", "two words"};
  add_version("b", added);
  ASSERT_TRUE(refresh().has_value());

  const auto added_segment = typo_scalar("SELECT id FROM typo_segments WHERE dictionary_id='b'");
  // IS NOT also counts rows whose segment is null, which <> would pass over.
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM written WHERE segment IS NOT " +
                        std::to_string(added_segment)),
            0);
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM written WHERE what='deleted'"), 0);
  // Its row made, one batch of its documents scanned, the segment ready.
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM written WHERE what='segment'"), 3);
  // Seven headwords give four rows: "word" occurs twice, "ab" is too short and "two words" is not
  // a single word.
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM written WHERE what='word'"), 4);
  std::size_t signatures = 0;
  for (const char* word : {"ward", "word", "card", "cart"})
    signatures += typo::signatures(word).size();
  // Each stored word has one key per signature, so the expected total comes from the same function
  // that makes the signatures.
  EXPECT_EQ(typo_scalar("SELECT count(*) FROM written WHERE what='key'"),
            static_cast<std::int64_t>(signatures));
  // The keys go in in the key table's order, each appended to the last.
  auto typo = vorlane_storage::sqlite::Connection::open(index_->typo_path());
  // SQLite hands out rising ids as the triggers insert, so ordering by id replays the order of the
  // writes.
  auto keys = typo->prepare("SELECT signature,word FROM written WHERE what='key' ORDER BY id");
  std::vector<std::pair<std::string, std::int64_t>> order;
  while (*keys->step()) order.emplace_back(keys->string(0), keys->int64(1));
  // Pairs compare by signature first and by word id where signatures are equal.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(offered(suggest("wodr")), (Words{"word"}));
}

TEST_F(TypoIndex, DamagedOrForeignFilesAreReplaced) {
  add_version("a", {"word"});
  activate();
  {
    // No refresh has run yet, so this open creates the file: a valid database with another
    // user_version and none of the typo tables.
    auto other = vorlane_storage::sqlite::Connection::open(index_->typo_path());
    ASSERT_TRUE(other->execute_batch("PRAGMA user_version=1;").has_value());
  }
  // A file that is there but cannot be used reads as unavailable, where a missing one reads as
  // building.
  EXPECT_EQ(suggest("wrod").typo_status, TypoStatus::unavailable);
  ASSERT_TRUE(refresh().has_value());
  EXPECT_EQ(offered(suggest("wrod")), (Words{"word"}));

  std::filesystem::remove(index_->typo_path());
  // The temporary stream closes at the end of the statement, so all 8192 bytes are written before
  // the next query. They lack the header of a SQLite database.
  std::ofstream(index_->typo_path()) << std::string(8192, 'x');
  auto broken = suggest("wrod");
  EXPECT_EQ(broken.typo_status, TypoStatus::unavailable);
  ASSERT_TRUE(refresh().has_value());
  EXPECT_EQ(offered(suggest("wrod")), (Words{"word"}));
  std::size_t quarantined = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "recovery")) {
    // Adds 1 for each file name with the prefix, as true converts to 1.
    quarantined += entry.path().filename().string().starts_with("search-assist-");
  }
  // One file set aside for each of the two replacements; the lower bound leaves room for more
  // files under the same prefix.
  EXPECT_GE(quarantined, 2u);
}

}  // namespace
}  // namespace vorlane_search::index
