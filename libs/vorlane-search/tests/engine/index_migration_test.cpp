#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "index/kept_rankings.hpp"
#include "index/read_pool.hpp"
#include "vorlane_model/search/search_request.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_search/query/search_service.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index {
namespace {

using testing::scalar;
using testing::text_value;
using vorlane_testing::TestFolder;

// search-version-3.sqlite was written by the index of schema version 3 (the
// term counts keyed term first, with a second index by segment): dictionary
// "a" (600 articles) and "b" (300), each article a headword "h<n>" and one or
// two zones of words "w0".."w39", "w0" the commonest, so that "w0" and "w1"
// have rankings and stored lists in "a" while "b" and the rarer words are
// ranked at search time. `kOldPages` are the first pages of 12 that version
// answered on that file, in each mode.
constexpr const char* kVersion3 = VORLANE_SEARCH_TEST_DATA "/search-version-3.sqlite";
// search-version-4.sqlite was written by the index of schema version 4 (each
// kept match of the rankings a row keyed by term, form and entry id) from
// the same articles, and that version answered `kOldPages` on it as well.
constexpr const char* kVersion4 = VORLANE_SEARCH_TEST_DATA "/search-version-4.sqlite";

using vorlane_model::search::SearchMode;

struct OldPage {
  const char* query;
  std::vector<std::string> hits;  // dictionary/entry
  SearchMode mode = SearchMode::full_text;
};

const std::vector<OldPage> kOldPages = {
    {"h7", {"a/e131", "a/e20", "a/e271", "a/e304", "a/e476", "b/e16", "b/e99"}, SearchMode::exact},
    {"h1",
     {"a/e377", "a/e51", "b/e194", "b/e256", "b/e40", "b/e46", "b/e95", "a/e194", "a/e36", "a/e386",
      "a/e44", "a/e484"},
     SearchMode::prefix},
    {"w1",
     {"b/e116", "a/e324", "a/e501", "a/e439", "a/e473", "a/e156", "a/e169", "a/e79", "b/e129",
      "a/e367", "a/e132", "a/e571"},
     SearchMode::combined},
    {"w0",
     {"b/e252", "a/e117", "b/e185", "a/e421", "a/e508", "a/e202", "b/e210", "a/e192", "a/e398",
      "a/e387", "b/e245", "a/e335"}},
    {"w0 w1",
     {"a/e421", "a/e12", "a/e439", "b/e21", "a/e167", "a/e398", "a/e211", "b/e7", "a/e231",
      "a/e321", "b/e130", "a/e156"}},
    {"w2 w5",
     {"a/e54", "a/e15", "b/e120", "a/e349", "a/e482", "a/e162", "a/e374", "a/e82", "a/e106",
      "a/e296", "a/e223", "a/e395"}},
    {"w31",
     {"b/e240", "a/e454", "a/e391", "a/e6", "a/e317", "a/e48", "a/e301", "a/e488", "b/e11",
      "a/e567", "a/e45", "a/e456"}},
};

constexpr const char* kHeadwordRows =
    "SELECT group_concat(x,'|') FROM (SELECT doc_id||':'||form AS x FROM headwords ORDER BY "
    "doc_id,form)";
constexpr const char* kTermRows =
    "SELECT group_concat(x,'|') FROM (SELECT segment_id||':'||term||':'||documents AS x FROM "
    "ranking_terms ORDER BY segment_id,term)";

// The index file of `folder`, a copy of `fixture`.
std::filesystem::path copied(const TestFolder& folder, const char* fixture) {
  const auto file = folder / "search.sqlite";
  std::filesystem::copy_file(fixture, file);
  return file;
}

std::string file_text(const std::filesystem::path& file, const char* sql) {
  auto connection = vorlane_storage::sqlite::Connection::open(file);
  if (!connection) return "<no connection>";
  auto statement = connection->prepare(sql);
  if (!statement || !*statement->step()) return "<no row>";
  return statement->string(0);
}

// Each kept match of version 4 as "segment:term:frequency:document/size",
// in rank order.
constexpr const char* kOldKeptRows =
    "SELECT group_concat(x,'|') FROM (SELECT segment_id||':'||term||':'||frequency||':'||doc_id||"
    "'/'||length AS x FROM ranking_postings ORDER BY segment_id,term,frequency,length,form,"
    "entry_id)";

// The same, read from the groups as version 5 keeps them.
std::string kept_rows(const SearchIndex& index) {
  auto connection = index.read_connection();
  if (!connection) return "<no connection>";
  auto groups = connection->prepare(
      "SELECT k.segment_id||':'||k.term||':'||k.frequency,g.kept,s.first_doc,k.data FROM "
      "ranking_kept AS k JOIN ranking_groups AS g ON g.segment_id=k.segment_id AND g.term=k.term "
      "AND g.frequency=k.frequency JOIN ranking_segments AS s ON s.id=k.segment_id ORDER BY "
      "k.segment_id,k.term,k.frequency");
  if (!groups) return "<bad sql>";
  std::string out;
  while (*groups->step()) {
    std::vector<detail::KeptMatch> matches;
    if (!detail::decode_kept_matches(groups->int64(2), groups->int64(1), groups->blob(3), matches))
      return "<damaged group>";
    for (const auto& m : matches) {
      out += (out.empty() ? "" : "|") + groups->string(0) + ":" + std::to_string(m.document) + "/" +
             std::to_string(m.length);
    }
  }
  return out;
}

std::vector<std::string> page(const std::shared_ptr<SearchIndex>& index, const OldPage& old) {
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  snapshot.revision = 1;
  snapshot.dictionaries = {{"a", "1", "Dictionary a", "en"}, {"b", "1", "Dictionary b", "en"}};
  vorlane_model::search::SearchRequest request;
  request.api_version = 1;
  request.request_id = "r1";
  request.query = old.query;
  request.mode = old.mode;
  request.limit = 12;
  vorlane_model::import::CancelToken cancel;
  auto found = query::SearchService(index).search(request, snapshot, cancel);
  EXPECT_TRUE(found.has_value()) << found.error().text();
  std::vector<std::string> hits;
  if (found) {
    for (const auto& hit : found->hits)
      hits.push_back(hit.entry.dictionary_id + "/" + hit.entry.entry_id);
  }
  return hits;
}

// Every old page, by the rankings as by the direct matches.
void expect_old_pages(const std::shared_ptr<SearchIndex>& index) {
  morphology::wait_until_morphology_loaded();
  for (const auto& old : kOldPages) {
    EXPECT_EQ(page(index, old), old.hits) << old.query;
    index->read_pool().set_rankings_enabled(false);
    EXPECT_EQ(page(index, old), old.hits) << old.query << ", direct";
    index->read_pool().set_rankings_enabled(true);
  }
}

// An index of version 3 keeps every term count, now keyed by segment, and
// every headword key, now without a rowid, and answers every page as
// version 3 did, by its rankings as by the direct matches; a removed
// version's counts and keys still go with it.
TEST(IndexMigration, AVersion3FileKeepsItsTermCountsKeysAndPages) {
  TestFolder folder;
  const auto file = copied(folder, kVersion3);
  ASSERT_EQ(file_text(file, "PRAGMA user_version"), "3");
  const std::string rows = file_text(file, kTermRows);
  ASSERT_GT(rows.size(), 100u);
  const std::string keys = file_text(file, kHeadwordRows);
  ASSERT_GT(keys.size(), 100u);

  auto opened = SearchIndex::open(folder.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  auto index = *opened;
  EXPECT_EQ(scalar(*index, "PRAGMA user_version"), 5);
  EXPECT_EQ(text_value(*index, kTermRows), rows);
  EXPECT_EQ(text_value(*index,
                       "SELECT group_concat(name) FROM (SELECT name FROM "
                       "pragma_table_info('ranking_terms') WHERE pk>0 ORDER BY pk)"),
            "segment_id,term");
  EXPECT_EQ(scalar(*index,
                   "SELECT count(*) FROM sqlite_master WHERE tbl_name='ranking_terms' "
                   "AND type='index' AND sql IS NOT NULL"),
            0);
  EXPECT_EQ(text_value(*index, kHeadwordRows), keys);
  EXPECT_EQ(scalar(*index,
                   "SELECT count(*) FROM sqlite_master WHERE name='headwords' AND sql "
                   "LIKE '%WITHOUT ROWID'"),
            1);
  EXPECT_EQ(text_value(*index, "SELECT group_concat(name) FROM pragma_index_info('headword_form')"),
            "form,doc_id");

  expect_old_pages(index);

  ASSERT_TRUE(index->remove_version("a", "1").has_value());
  EXPECT_EQ(scalar(*index,
                   "SELECT count(*) FROM ranking_terms WHERE segment_id NOT IN (SELECT "
                   "id FROM ranking_segments WHERE dictionary_id='b')"),
            0);
  EXPECT_GT(scalar(*index, "SELECT count(*) FROM ranking_terms"), 0);
  EXPECT_EQ(scalar(*index,
                   "SELECT count(*) FROM headwords AS h JOIN documents AS d ON "
                   "d.id=h.doc_id WHERE d.dictionary_id='a'"),
            0);
  EXPECT_GT(scalar(*index, "SELECT count(*) FROM headwords"), 0);
}

// An index of version 4 keeps every kept match of its rankings, now in one
// stored group each, drops the table of a row per match, and answers every
// page as version 4 did, the single common word's from the moved groups; a
// removed version's groups still go with it.
TEST(IndexMigration, AVersion4FileKeepsItsKeptMatchesInGroupsAndItsPages) {
  TestFolder folder;
  const auto file = copied(folder, kVersion4);
  ASSERT_EQ(file_text(file, "PRAGMA user_version"), "4");
  const std::string kept = file_text(file, kOldKeptRows);
  ASSERT_NE(kept.find(":w0:"), std::string::npos);
  const std::string terms = file_text(file, kTermRows);
  const std::string keys = file_text(file, kHeadwordRows);

  auto opened = SearchIndex::open(folder.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  auto index = *opened;
  EXPECT_EQ(scalar(*index, "PRAGMA user_version"), 5);
  EXPECT_EQ(kept_rows(*index), kept);
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM ranking_kept"),
            scalar(*index, "SELECT count(*) FROM ranking_groups"));
  EXPECT_EQ(scalar(*index, "SELECT count(*) FROM sqlite_master WHERE name='ranking_postings'"), 0);
  EXPECT_EQ(text_value(*index, kTermRows), terms);
  EXPECT_EQ(text_value(*index, kHeadwordRows), keys);

  const auto ranked = index->read_pool().ranked_pages();
  EXPECT_EQ(page(index, kOldPages[3]), kOldPages[3].hits);
  EXPECT_EQ(index->read_pool().ranked_pages(), ranked + 1);
  expect_old_pages(index);

  ASSERT_TRUE(index->remove_version("a", "1").has_value());
  EXPECT_EQ(scalar(*index,
                   "SELECT count(*) FROM ranking_kept WHERE segment_id NOT IN (SELECT "
                   "id FROM ranking_segments WHERE dictionary_id='b')"),
            0);
}

}  // namespace
}  // namespace vorlane_search::index
