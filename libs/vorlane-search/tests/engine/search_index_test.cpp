/*
 * Drives the index without the query layer: the life of a generation, the opening of good, foreign
 * and damaged files, and the lookup of ready segments. Generations are begun, filled in a headword
 * and a full-text phase, activated, and later cleaned up once nothing leases them. Most checks
 * read the tables through SQL, because row counts and the revision show what a successful call
 * really left behind.
 */
#include "vorlane_search/index/search_index.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine_fixture.hpp"
#include "index/read_pool.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index {
namespace {

using testing::article;
using testing::MemorySource;
using testing::scalar;
using testing::text_value;
using vorlane_testing::TestFolder;

// Uses EXPECT because a fatal assertion can only return from a void function; a failed open yields
// null after the failure is recorded.
std::shared_ptr<SearchIndex> open_index(const TestFolder& folder) {
  auto index = SearchIndex::open(folder.path());
  EXPECT_TRUE(index.has_value()) << index.error().text();
  return index ? *index : nullptr;
}

TEST(SearchIndexGenerations, NewFileActivatesAnEmptyGeneration) {
  TestFolder folder;
  auto index = open_index(folder);
  EXPECT_EQ(index->active_generation(), "initial");
  EXPECT_EQ(scalar(*index, "SELECT revision FROM index_meta"), 0);
  auto generation = index->begin_generation();
  ASSERT_TRUE(generation.has_value());
  // An empty expected list matches a generation without segments, so an empty library can be
  // activated too.
  ASSERT_TRUE(
      index->activate_complete_generation(*generation, std::vector<VersionKey>{}).has_value());
  EXPECT_EQ(index->active_generation(), *generation);
  // Activation retires the generation that was active before, and the revision rises by one for
  // the whole change.
  EXPECT_EQ(text_value(*index, "SELECT state FROM generations WHERE generation_id='initial'"),
            "inactive");
  EXPECT_EQ(scalar(*index, "SELECT revision FROM index_meta"), 1);
}

TEST(SearchIndexGenerations, ActivationNeedsExactlyTheCompleteExpectedVersions) {
  TestFolder folder;
  auto index = open_index(folder);
  auto generation = *index->begin_generation();
  // Begun but never filled or activated; the end of the test checks that activating its sibling
  // makes it inactive.
  auto other = *index->begin_generation();
  MemorySource a("a", "1", "A", {article("e1", {"x"})});
  MemorySource b("b", "1", "B", {article("e1", {"y"})});
  testing::build_both(*index, a, generation);
  testing::build_both(*index, b, generation);
  constexpr const char* kMissing = "Поколение не содержит все версии библиотеки";
  constexpr const char* kUnfinished = "Поколение содержит незавершённые сегменты";

  struct Case {
    std::vector<VersionKey> expected;
    const char* message;
  };
  // The generation holds a/1 and b/1. The cases expect one version too few, one too many, and one
  // with another version number. All are refused with the same message, so a segment nobody
  // expected blocks activation just as a missing one does.
  const Case cases[] = {
      {{{"a", "1"}}, kMissing},
      {{{"a", "1"}, {"b", "1"}, {"c", "1"}}, kMissing},
      {{{"a", "1"}, {"b", "2"}}, kMissing},
  };
  for (const auto& c : cases) {
    auto activated = index->activate_complete_generation(generation, c.expected);
    ASSERT_FALSE(activated.has_value());
    EXPECT_EQ(activated.error().code, "incomplete_index");
    EXPECT_EQ(activated.error().message, c.message);
  }

  // Only the headword phase runs for c at first, which leaves its segment unfinished.
  MemorySource unfinished("c", "1", "C", {article("e1", {"z"})});
  vorlane_model::import::CancelToken cancel;
  ASSERT_TRUE(index
                  ->prepare(unfinished, generation, SearchIndex::Phase::headwords, cancel,
                            testing::ignore_progress())
                  .has_value());
  // The list names just the two finished versions, yet the unfinished c still blocks, and the
  // error speaks of unfinished segments instead of missing versions.
  const std::vector<VersionKey> both = {{"b", "1"}, {"a", "1"}};
  auto blocked = index->activate_complete_generation(generation, both);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, kUnfinished);

  ASSERT_TRUE(index
                  ->prepare(unfinished, generation, SearchIndex::Phase::full_text, cancel,
                            testing::ignore_progress())
                  .has_value());
  // Listed in the reverse of the build order: the comparison does not depend on order.
  const std::vector<VersionKey> all = {{"c", "1"}, {"b", "1"}, {"a", "1"}};
  ASSERT_TRUE(index->activate_complete_generation(generation, all).has_value());
  EXPECT_EQ(text_value(*index, "SELECT state FROM generations WHERE generation_id='" + other + "'"),
            "inactive");
}

// Both generations hold the same single article and neither is active, so the lease alone decides
// which one survives the first cleanup.
TEST(SearchIndexGenerations, CleanupSparesLeasedGenerations) {
  TestFolder folder;
  auto index = open_index(folder);
  auto kept = *index->begin_generation();
  auto dropped = *index->begin_generation();
  MemorySource source("a", "1", "A", {article("e1", {"x"})});
  testing::build_both(*index, source, kept);
  testing::build_both(*index, source, dropped);
  const auto revision = scalar(*index, "SELECT revision FROM index_meta");
  {
    // The lease lasts until the end of this block. Cleanup inside it may drop only the other
    // generation, leaving one of the two documents.
    auto lease = index->lease_generation(kept);
    EXPECT_EQ(index->cleanup_generations(), 1u);
    EXPECT_EQ(scalar(*index, "SELECT count(*) FROM documents"), 1);
    EXPECT_EQ(scalar(*index, "SELECT count(*) FROM fulltext"), 1);
  }
  // One cleanup raises the revision once, however many rows went with the generation.
  EXPECT_EQ(scalar(*index, "SELECT revision FROM index_meta"), revision + 1);
  // With the lease gone the same call now takes `kept`, and no rows may remain in the document,
  // full-text or headword tables.
  EXPECT_EQ(index->cleanup_generations(), 1u);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM documents"), 0);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM fulltext"), 0);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM headwords"), 0);
  const auto after = scalar(*index, "SELECT revision FROM index_meta");
  // A cleanup that finds nothing must not touch the revision.
  EXPECT_EQ(index->cleanup_generations(), 0u);
  EXPECT_EQ(scalar(*index, "SELECT revision FROM index_meta"), after);
  // An unknown segment is not an error: the call succeeds and the optional inside the result is
  // empty.
  auto gone = index->segment_status(kept, "a", "1");
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
}

// Two generations with two one-article dictionaries make four documents. Removing a/1 takes one
// from each generation, so two remain, and the full-text rows must shrink with them.
TEST(SearchIndexGenerations, RemoveVersionDropsItFromEveryGeneration) {
  TestFolder folder;
  auto index = open_index(folder);
  auto first = *index->begin_generation();
  auto second = *index->begin_generation();
  MemorySource a("a", "1", "A", {article("e1", {"x"})});
  MemorySource b("b", "1", "B", {article("e1", {"y"})});
  for (const auto& generation : {first, second}) {
    testing::build_both(*index, a, generation);
    testing::build_both(*index, b, generation);
  }
  ASSERT_TRUE(index->remove_version("a", "1").has_value());
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM documents WHERE dictionary_id='a'"), 0);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM segments WHERE dictionary_id='a'"), 0);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM fulltext"), 2);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM documents"), 2);
}

TEST(SearchIndexOpening, ClosingWithPooledReadersLeavesNoWriteAheadLog) {
  TestFolder folder;
  {
    auto index = open_index(folder);
    const auto generation = *index->begin_generation();
    MemorySource a("a", "1", "A", {article("e1", {"x"}), article("e2", {"y"})});
    testing::build_both(*index, a, generation);
    ASSERT_TRUE(index->activate_complete_generation(generation, std::vector<VersionKey>{{"a", "1"}})
                    .has_value());
    // Both readers are held at once, so the pool cannot serve the second request with the first
    // connection. They are declared after the index and therefore go back to the pool before it
    // closes.
    auto first = index->read_pool().acquire();
    auto second = index->read_pool().acquire();
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Proves that a log exists while the index is open; otherwise its absence below would show
    // nothing. SQLite removes the log when the last connection closes, so a reader left open would
    // keep it there.
    ASSERT_TRUE(std::filesystem::exists(folder / "search.sqlite-wal"));
  }  // the two readers wait idle in the pool as the index closes
  EXPECT_FALSE(std::filesystem::exists(folder / "search.sqlite-wal"));
  auto reopened = open_index(folder);
  // The log's contents must have reached the main file before the log disappeared.
  EXPECT_EQ(scalar(*reopened, "SELECT count(*) FROM documents"), 2);
}

TEST(SearchIndexOpening, OtherSchemaVersionIsRefusedAndLeftInPlace) {
  TestFolder folder;
  {
    auto connection = vorlane_storage::sqlite::Connection::open(folder / "search.sqlite");
    ASSERT_TRUE(connection.has_value());
    // Gives a valid database another schema version. That is not damage, so even the recovering
    // open must refuse it without moving it or creating `recovery`.
    ASSERT_TRUE(connection->execute_batch("PRAGMA user_version=6;").has_value());
  }
  auto index = SearchIndex::open_recoverable(folder.path());
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().code, "unsupported_schema_version");
  EXPECT_TRUE(std::filesystem::exists(folder / "search.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(folder / "recovery"));
}

TEST(SearchIndexOpening, DamagedFileIsMovedAsideWithItsCompanions) {
  TestFolder folder;
  for (const char* name : {"search.sqlite", "search.sqlite-wal"}) {
    // Plain text in place of a SQLite header, so neither file can be read as what its name says.
    std::ofstream(folder / name) << std::string(4096, 'x');
  }
  auto index = SearchIndex::open_recoverable(folder.path());
  ASSERT_TRUE(index.has_value()) << index.error().text();
  EXPECT_EQ((*index)->active_generation(), "initial");
  std::vector<std::string> moved;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "recovery")) {
    moved.push_back(entry.path().filename().string());
  }
  // The main file's name is a prefix of its companions' names, so sorting puts it first.
  std::sort(moved.begin(), moved.end());
  // SQLite itself drops a log it cannot pair with its database, so only the
  // companions still there when the file is moved go with it, under one id.
  ASSERT_FALSE(moved.empty());
  // "search-" takes seven characters and the id the next 36, as long as a UUID in text form.
  const std::string id = moved[0].substr(7, 36);
  EXPECT_EQ(moved[0], "search-" + id + ".sqlite");
  for (std::size_t i = 1; i < moved.size(); ++i) {
    // `rfind` with position 0 tests only the start of the name, so 0 means that the prefix
    // matches.
    EXPECT_EQ(moved[i].rfind("search-" + id + ".sqlite-", 0), 0u) << moved[i];
  }
}

// Each of many segments is found by its own pair and nothing else is: a
// version of another segment, an id cut at another place, an empty pair.
TEST(ReadySegmentsLookUp, FindsEachSegmentAndNoOther) {
  // Forty dictionaries with two versions each, d0 to d39, plus the extra one below: 81 segments.
  std::vector<Reader::ReadySegment> segments;
  for (int d = 0; d < 40; ++d) {
    for (const char* version : {"1", "2"}) {
      segments.push_back({"d" + std::to_string(d), version, "T" + std::to_string(d)});
    }
  }
  // Joined without a boundary, d1 with 12 and d11 with 2 both read "d112", and both are in the
  // list. The lookup must keep id and version apart to return the right title.
  segments.push_back({"d1", "12", "split"});
  const Reader::ReadySegments ready(segments);
  for (const auto& segment : segments) {
    const auto* found = ready.find(segment.dictionary_id, segment.version);
    ASSERT_NE(found, nullptr) << segment.dictionary_id << "/" << segment.version;
    EXPECT_EQ(found->version, segment.version);
    EXPECT_EQ(found->title, segment.title);
  }
  // "d" with 11 joins to the same text as the existing d1 with 1. The others are a known id with
  // an unknown or empty version, ids past d39, and an empty pair.
  const std::pair<std::string_view, std::string_view> missing[] = {
      {"d1", "3"}, {"d41", "2"}, {"d40", "1"}, {"d", "11"}, {"", ""}, {"d1", ""}};
  for (const auto& [id, version] : missing) {
    EXPECT_EQ(ready.find(id, version), nullptr) << id << "/" << version;
  }
  // A lookup in an empty set must end with null as well.
  EXPECT_EQ(Reader::ReadySegments({}).find("d1", "1"), nullptr);
}

}  // namespace
}  // namespace vorlane_search::index
