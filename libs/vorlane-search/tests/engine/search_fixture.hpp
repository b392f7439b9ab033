/*
 * Builds one small library and the helpers the search tests query it through. Before each test,
 * three dictionaries are indexed into one generation, which is activated together with a catalog
 * snapshot naming the same versions. A test makes a request, sends it through `search` or `page`,
 * and compares the flattened hits. Between calls it may change the snapshot, the lemma table, the
 * cancel token or the index, and the next search sees the change.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "vorlane_search/query/search_service.hpp"

namespace vorlane_search::testing {

using vorlane_model::search::MatchKind;
using vorlane_model::search::SearchMode;
using vorlane_model::search::SearchPage;
using vorlane_model::search::SearchRequest;
using vorlane_model::search::SearchScope;
using vorlane_storage::catalog::CatalogSnapshot;
using vorlane_storage::catalog::CatalogVersion;

// Lemmas from a table, each language pending until `load` is called.
class TableMorphology final : public morphology::MorphologySource {
 public:
  // Records the call and loads nothing, so a test can observe the pending state for as long as it
  // likes and then fill `loaded` itself.
  void start_loading() const override { started = true; }
  morphology::LanguageState state(morphology::Language language) const override {
    return loaded.contains(language) ? morphology::LanguageState::available
                                     : morphology::LanguageState::pending;
  }
  // Ignores both the language and `loaded`: a word has the same lemmas for each language, and an
  // unknown word has none. Callers must ask `state` first.
  std::vector<std::string> lemmas(morphology::Language, std::string_view word) const override {
    auto found = table.find(std::string(word));
    return found == table.end() ? std::vector<std::string>{} : found->second;
  }

  std::map<std::string, std::vector<std::string>> table;
  std::set<morphology::Language> loaded;
  mutable bool started = false;
};

inline SearchRequest request(std::string query, SearchMode mode, std::uint32_t limit = 100) {
  SearchRequest r;
  r.api_version = 1;
  r.request_id = "r1";
  r.query = std::move(query);
  r.mode = mode;
  r.limit = limit;
  return r;
}

// Hits as "dictionary/entry:kind" for compact comparisons.
inline std::vector<std::string> hit_keys(const SearchPage& page) {
  std::vector<std::string> out;
  for (const auto& hit : page.hits) {
    out.push_back(hit.entry.dictionary_id + "/" + hit.entry.entry_id + ":" +
                  std::string(vorlane_model::json::enum_name(hit.match_kind)));
  }
  return out;
}

// Three dictionaries in one active generation:
// - alpha (English): cat (also keyed catalog), catalog, category, dog (a cat
//   in its text), cats, rock (paper in its text), word, ward;
// - beta (Russian): кошка, кошки, сталь;
// - gamma (German): Cat, and w000 ... w149.
class ThreeDictionaries : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = index::SearchIndex::open(folder_.path());
    ASSERT_TRUE(opened.has_value());
    index_ = *opened;
    sources_.emplace_back(
        "alpha", "1", "Alpha",
        std::vector<Article>{
            article("a1", {"cat", "catalog"}, {zone(ZoneKind::definition, "a small pet")}),
            article("a2", {"catalog"}, {zone(ZoneKind::definition, "a list of items")}),
            article("a3", {"category"}, {zone(ZoneKind::definition, "a class")}),
            article("a4", {"dog"}, {zone(ZoneKind::definition, "not a cat at all")}),
            article("a5", {"cats"}, {zone(ZoneKind::definition, "more than one")}),
            article("a6", {"rock"}, {zone(ZoneKind::example, "rock beats paper")}),
            article("a7", {"word"}, {}),
            article("a8", {"ward"}, {}),
        });
    sources_.emplace_back("beta", "1", "Beta",
                          std::vector<Article>{
                              article("b1", {"кошка"}, {zone(ZoneKind::translation, "cat")}),
                              article("b2", {"кошки"}, {}),
                              article("b3", {"сталь"}, {}),
                          });
    std::vector<Article> gamma = {article("g0", {"Cat"}, {zone(ZoneKind::translation, "Katze")})};
    // The 150 entries exceed the largest page of 100. Zero padding makes text order equal number
    // order, and ids run one ahead of names: w148 is g149.
    for (int i = 0; i < 150; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "w%03d", i);
      gamma.push_back(article("g" + std::to_string(i + 1), {name}));
    }
    sources_.emplace_back("gamma", "1", "Gamma", std::move(gamma));

    snapshot_.revision = 5;
    // The language codes decide which lemmas apply to a dictionary: gamma is "de", so English
    // lemmas never reach its "Cat".
    snapshot_.dictionaries = {
        {"alpha", "1", "Alpha", "en"}, {"beta", "1", "Beta", "ru"}, {"gamma", "1", "Gamma", "de"}};
    // A group that exists without members, to be told apart from a group that does not exist.
    snapshot_.groups = {{"empty", "Empty", {}}, {"latin", "Latin", {"alpha", "gamma"}}};
    generation_ = *index_->begin_generation();
    std::vector<index::VersionKey> expected;
    // Activation demands exactly the versions the generation holds, so the expected list is
    // collected from the same sources that are built.
    for (const auto& source : sources_) {
      build_both(*index_, source, generation_);
      expected.push_back({source.dictionary_id(), source.dictionary_version()});
    }
    ASSERT_TRUE(index_->activate_complete_generation(generation_, expected).has_value());
  }

  // Makes a new service for each call, so only the index, with its pooled connections, and the
  // morphology table carry anything from one search to the next.
  vorlane_model::error::Result<SearchPage> search(SearchRequest r) const {
    return query::SearchService(index_, morphology_).search(std::move(r), snapshot_, cancel_);
  }

  // For searches that must succeed: an error is recorded as a test failure and an empty page
  // stands in for the result.
  SearchPage page(SearchRequest r) const {
    auto result = search(std::move(r));
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return result ? *result : SearchPage{};
  }

  // Declared before `index_`, hence destroyed after it: the fixture lets go of the index before
  // the folder object ends.
  TestFolder folder_;
  std::shared_ptr<index::SearchIndex> index_;
  std::vector<MemorySource> sources_;
  CatalogSnapshot snapshot_;
  std::string generation_;
  TableMorphology morphology_;
  vorlane_model::import::CancelToken cancel_;
};

}  // namespace vorlane_search::testing
