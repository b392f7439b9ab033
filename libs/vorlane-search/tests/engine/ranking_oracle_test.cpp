// Pages answered from the precomputed full-text rankings against the pages
// of the direct query on the same index: for rare, common and the commonest
// words, word pairs, morphology forms, every kind of scope and pages deep
// into the listing, hit for hit, with cursors that move between the two.
// Likewise the pages of headword rows alone walked from the key index.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "index/read_pool.hpp"
#include "search_fixture.hpp"

namespace vorlane_search::query {
namespace {

using testing::Article;
using testing::MemorySource;
using testing::TableMorphology;
using vorlane_model::search::SearchMode;
using vorlane_model::search::SearchPage;
using vorlane_model::search::SearchRequest;
using vorlane_model::search::SearchScope;

// Letters only, so that the words count as English.
std::string word(std::size_t rank) {
  static const char* kSyllables[] = {"ba", "ke", "lo", "mu", "ri", "sa", "to", "ve", "zu", "ny"};
  std::string out = "q";
  do {
    out += kSyllables[rank % 10];
    rank /= 10;
  } while (rank > 0);
  return out;
}

// Words of running text with frequencies falling off as 1/rank.
std::string sentence(std::mt19937_64& random, std::size_t min, std::size_t max) {
  constexpr double kVocabulary = 400;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string out;
  const std::size_t count = min + random() % (max - min + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty()) out += ' ';
    out += word(static_cast<std::size_t>(std::exp(unit(random) * std::log(kVocabulary))) - 1);
  }
  return out;
}

std::vector<Article> articles(std::mt19937_64& random, std::size_t count) {
  using testing::zone;
  using vorlane_model::entry::ZoneKind;
  std::vector<Article> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> heads = {word(random() % 60)};
    if (random() % 4 == 0) heads.push_back(word(random() % 400));
    std::vector<vorlane_model::entry::EntryZone> zones = {
        zone(ZoneKind::definition, sentence(random, 3, 12))};
    if (random() % 2 == 0) zones.push_back(zone(ZoneKind::example, sentence(random, 2, 8)));
    if (random() % 5 == 0) zones.push_back(zone(ZoneKind::translation, sentence(random, 1, 3)));
    if (random() % 7 == 0) zones.push_back(zone(ZoneKind::comment, sentence(random, 1, 4)));
    out.push_back(testing::article("e" + std::to_string(i), heads, zones));
  }
  return out;
}

class RankingOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new Shared;
    std::mt19937_64 random(11);
    shared_->index = *index::SearchIndex::open(shared_->folder.path());
    const auto generation = *shared_->index->begin_generation();
    std::vector<index::VersionKey> expected;
    const std::size_t sizes[] = {6000, 900, 150};
    for (int d = 0; d < 3; ++d) {
      const std::string id = "d" + std::to_string(d);
      MemorySource source(id, "1", "D" + std::to_string(d), articles(random, sizes[d]));
      testing::build_both(*shared_->index, source, generation);
      expected.push_back({id, "1"});
      shared_->snapshot.dictionaries.push_back({id, "1", "D" + std::to_string(d), "en"});
    }
    shared_->snapshot.revision = 1;
    shared_->snapshot.groups = {{"pair", "Pair", {"d0", "d2"}}};
    ASSERT_TRUE(shared_->index->activate_complete_generation(generation, expected).has_value());
    shared_->morphology.loaded = {morphology::Language::english};
    shared_->morphology.table = {{word(0), {word(0), word(3)}}, {word(1), {word(1), word(40)}}};
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  struct Shared {
    testing::TestFolder folder;
    std::shared_ptr<index::SearchIndex> index;
    vorlane_storage::catalog::CatalogSnapshot snapshot;
    TableMorphology morphology;
  };

  // Which of the pool's fast paths a comparison switches off.
  using FastPath = void (index::ReadPool::*)(bool);

  SearchPage page(const SearchRequest& request, bool fast,
                  FastPath path = &index::ReadPool::set_rankings_enabled) {
    (shared_->index->read_pool().*path)(fast);
    auto result = SearchService(shared_->index, shared_->morphology)
                      .search(request, shared_->snapshot, cancel_);
    (shared_->index->read_pool().*path)(true);
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return result ? *result : SearchPage{};
  }

  // Walks `pages` pages; each fast page must equal the direct one, and the
  // walk alternates between the two through their cursors.
  void expect_same_listing(SearchRequest request, int pages,
                           FastPath path = &index::ReadPool::set_rankings_enabled) {
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const SearchPage fast = page(request, true, path);
      const SearchPage direct = page(request, false, path);
      ASSERT_EQ(fast.hits, direct.hits);
      ASSERT_EQ(fast.next_cursor, direct.next_cursor);
      if (!fast.next_cursor) return;
      request.cursor = p % 2 == 0 ? fast.next_cursor : direct.next_cursor;
    }
  }

  static Shared* shared_;
  vorlane_model::import::CancelToken cancel_;
};

RankingOracle::Shared* RankingOracle::shared_ = nullptr;

SearchRequest request_for(std::string query, SearchMode mode, std::uint32_t limit,
                          SearchScope scope, bool morphology) {
  SearchRequest r = testing::request(std::move(query), mode, limit);
  r.scope = std::move(scope);
  r.search_assist = {morphology, false};
  return r;
}

TEST_F(RankingOracle, FastPagesEqualTheDirectQueryHitForHit) {
  const std::vector<std::string> queries = {word(0),
                                            word(1),
                                            word(7),
                                            word(30),
                                            word(250),
                                            "QBA",
                                            word(399),
                                            word(0) + " " + word(1),
                                            word(2) + " " + word(150),
                                            word(5) + "x"};
  const std::vector<SearchScope> scopes = {SearchScope::all(), SearchScope::group("pair"),
                                           SearchScope::dictionaries({"d1", "d2"})};
  const auto before = shared_->index->read_pool().ranked_pages();
  for (const auto& query : queries) {
    for (const auto& scope : scopes) {
      for (SearchMode mode : {SearchMode::full_text, SearchMode::combined}) {
        SCOPED_TRACE(query + " " + std::string(vorlane_model::json::enum_name(mode)));
        expect_same_listing(request_for(query, mode, 20, scope, false), 4);
      }
    }
  }
  EXPECT_GT(shared_->index->read_pool().ranked_pages(), before);
}

TEST_F(RankingOracle, TheIndexKeepsRankingsOfItsCommonTermsCutAtTheirDepth) {
  const auto& index = *shared_->index;
  EXPECT_EQ(testing::scalar(index, "SELECT sum(rows) FROM ranking_segments"), 7050);
  EXPECT_EQ(testing::scalar(index, "SELECT count(*) FROM ranking_segments"), 3);
  EXPECT_GT(testing::scalar(index, "SELECT count(DISTINCT term) FROM ranking_groups"), 5);
  EXPECT_GT(testing::scalar(index, "SELECT count(*) FROM ranking_groups WHERE kept<documents"), 0);
  EXPECT_EQ(testing::scalar(index, "SELECT count(*) FROM ranking_groups WHERE kept>1024"), 0);
}

TEST_F(RankingOracle, DeepPagesAndPageSizesOfTheCommonestWords) {
  const auto before = shared_->index->read_pool().ranked_pages();
  for (std::uint32_t limit : {1u, 37u, 100u}) {
    for (const auto& query : {word(0), word(1), word(2), word(0) + " " + word(2),
                              word(1) + " " + word(0) + " " + word(4)}) {
      SCOPED_TRACE(query + " limit " + std::to_string(limit));
      expect_same_listing(
          request_for(query, SearchMode::full_text, limit, SearchScope::all(), false),
          limit == 100 ? 30 : 8);
    }
  }
  EXPECT_GT(shared_->index->read_pool().ranked_pages(), before + 50);
  // Past the kept depth the direct query answers, on the same cursors.
  expect_same_listing(request_for(word(0), SearchMode::combined, 100, SearchScope::all(), false),
                      40);
}

TEST_F(RankingOracle, SeveralCommonWordsAreIntersectedFromTheirStoredLists) {
  // Pairs and triples of words common in d0 and d1 (d2 holds none of them
  // often enough to have lists, so its matches come from the direct
  // matches within the same merge), a word repeated, and common words with
  // a rare one.
  const std::vector<std::string> queries = {word(0) + " " + word(1),
                                            word(2) + " " + word(0),
                                            word(0) + " " + word(1) + " " + word(3),
                                            word(4) + " " + word(4),
                                            word(1) + " " + word(250),
                                            word(0) + " " + word(2) + " " + word(399)};
  const std::vector<SearchScope> scopes = {SearchScope::all(), SearchScope::group("pair"),
                                           SearchScope::dictionaries({"d1", "d2"})};
  const auto before = shared_->index->read_pool().listed_segments();
  for (const auto& query : queries) {
    for (const auto& scope : scopes) {
      for (SearchMode mode : {SearchMode::full_text, SearchMode::combined}) {
        for (std::uint32_t limit : {7u, 50u}) {
          SCOPED_TRACE(query + " " + std::string(vorlane_model::json::enum_name(mode)) + " " +
                       std::to_string(limit));
          const auto r = request_for(query, mode, limit, scope, false);
          expect_same_listing(r, limit == 7 ? 12 : 5);
          expect_same_listing(r, 5, &index::ReadPool::set_posting_lists_enabled);
        }
      }
    }
  }
  EXPECT_GT(shared_->index->read_pool().listed_segments(), before);
}

TEST_F(RankingOracle, TheIndexKeepsTheWholeListOfEachCommonTermInBoundedChunks) {
  const auto& index = *shared_->index;
  EXPECT_GT(testing::scalar(index, "SELECT count(*) FROM ranking_lists"), 10);
  EXPECT_EQ(testing::scalar(index,
                            "SELECT count(*) FROM ranking_lists WHERE postings>1024 OR "
                            "postings<1 OR first_doc>last_doc"),
            0);
  // Exactly the terms that get rankings have a list, holding every match.
  EXPECT_EQ(testing::scalar(index,
                            "SELECT count(*) FROM ranking_terms AS t WHERE (t.documents>=256) <> "
                            "EXISTS(SELECT 1 FROM ranking_lists AS l WHERE "
                            "l.segment_id=t.segment_id AND l.term=t.term)"),
            0);
  EXPECT_EQ(testing::scalar(index,
                            "SELECT count(*) FROM ranking_terms AS t WHERE t.documents>=256 AND "
                            "t.documents<>(SELECT sum(postings) FROM ranking_lists AS l WHERE "
                            "l.segment_id=t.segment_id AND l.term=t.term)"),
            0);
}

TEST_F(RankingOracle, MorphologyFormsLeaveTheirDocumentsToTheMorphologyClass) {
  for (const auto& query : {word(0), word(1)}) {
    for (const auto& scope : {SearchScope::all(), SearchScope::dictionaries({"d0"})}) {
      SCOPED_TRACE(query);
      const auto r = request_for(query, SearchMode::combined, 50, scope, true);
      ASSERT_FALSE(page(r, true).morphology_pending);
      expect_same_listing(r, 12);
    }
  }
}

TEST_F(RankingOracle, WalkedHeadwordPagesEqualTheDirectQueryHitForHit) {
  // "q" and "qb" hold every document, many twice (a second headword in
  // range) and many forms in several dictionaries.
  const std::vector<std::string> queries = {"q",     "qb",     "qba",     "QBA",         word(0),
                                            word(7), word(12), word(250), word(0) + "x", "qs"};
  const std::vector<SearchScope> scopes = {SearchScope::all(), SearchScope::group("pair"),
                                           SearchScope::dictionaries({"d1", "d2"})};
  for (const auto& query : queries) {
    for (const auto& scope : scopes) {
      for (SearchMode mode : {SearchMode::exact, SearchMode::prefix}) {
        for (std::uint32_t limit : {1u, 20u, 100u}) {
          SCOPED_TRACE(query + " " + std::string(vorlane_model::json::enum_name(mode)) + " " +
                       std::to_string(limit));
          expect_same_listing(request_for(query, mode, limit, scope, false), 6,
                              &index::ReadPool::set_headword_walk_enabled);
        }
      }
    }
  }
}

// What sets a file back to version 2: no stored lists, the ranked matches
// kept a row each.
constexpr const char* kVersion2Tables = R"sql(
DROP TABLE ranking_lists;
DROP TABLE ranking_kept;
CREATE TABLE ranking_postings(
  segment_id INTEGER NOT NULL REFERENCES ranking_segments(id) ON DELETE CASCADE,
  term TEXT NOT NULL,
  frequency REAL NOT NULL,
  length INTEGER NOT NULL,
  form TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  doc_id INTEGER NOT NULL,
  PRIMARY KEY(segment_id, term, frequency, length, form, entry_id)) WITHOUT ROWID;
PRAGMA user_version=2;
)sql";

// An index of the version before the stored lists keeps its segments and
// their rankings; their pages of several common words come from the direct
// matches until the segments are built again, which stores the lists.
TEST(PostingListMigration, SegmentsStoredBeforeTheListsAreSearchedWithoutThem) {
  using vorlane_model::entry::ZoneKind;
  testing::TestFolder folder;
  std::mt19937_64 random(5);
  MemorySource source("a", "1", "A", articles(random, 700));
  const std::vector<index::VersionKey> versions = {{"a", "1"}};
  {
    auto index = *index::SearchIndex::open(folder.path());
    const auto generation = *index->begin_generation();
    testing::build_both(*index, source, generation);
    ASSERT_TRUE(index->activate_complete_generation(generation, versions).has_value());
  }
  {
    auto file = vorlane_storage::sqlite::Connection::open(folder / "search.sqlite");
    ASSERT_TRUE(file.has_value());
    // Version 2 kept its ranked matches a row each; none are left here, and
    // what this test searches does not read them.
    ASSERT_TRUE(file->execute_batch(kVersion2Tables).has_value());
  }
  auto index = *index::SearchIndex::open(folder.path());
  EXPECT_EQ(testing::scalar(*index, "PRAGMA user_version"), 5);
  EXPECT_EQ(testing::scalar(*index, "SELECT count(*) FROM ranking_lists"), 0);
  EXPECT_EQ(testing::scalar(*index, "SELECT count(*) FROM ranking_segments"), 1);

  vorlane_storage::catalog::CatalogSnapshot snapshot;
  snapshot.revision = 1;
  snapshot.dictionaries.push_back({"a", "1", "A", "en"});
  TableMorphology morphology;
  vorlane_model::import::CancelToken cancel;
  auto search = [&](bool rankings, const std::string& query = word(0) + " " + word(1)) {
    index->read_pool().set_rankings_enabled(rankings);
    auto page =
        SearchService(index, morphology)
            .search(request_for(query, SearchMode::full_text, 30, SearchScope::all(), false),
                    snapshot, cancel);
    index->read_pool().set_rankings_enabled(true);
    EXPECT_TRUE(page.has_value()) << page.error().text();
    return page ? page->hits : decltype(page->hits){};
  };
  const auto direct = search(false);
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(search(true), direct);
  EXPECT_EQ(index->read_pool().listed_segments(), 0u);
  // Groups whose kept matches are not stored leave a common word to the
  // direct matches too.
  const auto ranked = index->read_pool().ranked_pages();
  EXPECT_EQ(search(true, word(0)), search(false, word(0)));
  EXPECT_EQ(index->read_pool().ranked_pages(), ranked);

  const auto generation = *index->begin_generation();
  testing::build_both(*index, source, generation);
  ASSERT_TRUE(index->activate_complete_generation(generation, versions).has_value());
  ASSERT_EQ(index->cleanup_generations(), 2u);
  EXPECT_GT(testing::scalar(*index, "SELECT count(*) FROM ranking_lists"), 0);
  EXPECT_EQ(search(true), direct);
  EXPECT_GT(index->read_pool().listed_segments(), 0u);
}

}  // namespace
}  // namespace vorlane_search::query
