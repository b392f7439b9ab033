/*
 * Checks complete searches over the three-dictionary library, from the request to the hits,
 * cursor, readiness and assistance on the page. Expected hits are written as dictionary, entry and
 * match kind, so one comparison covers selection, order and classification. Several tests change
 * the snapshot, the index or the loaded languages between two searches, since a cursor or a reused
 * connection must not carry an outdated state over. Errors are compared by code, which also shows
 * which check comes first when several would apply.
 */
#include "vorlane_search/query/search_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "search_fixture.hpp"
#include "vorlane_search/cursor/cursor.hpp"

namespace vorlane_search::query {
namespace {

using testing::hit_keys;
using testing::request;
using testing::ThreeDictionaries;
using vorlane_model::search::SearchMode;
using vorlane_model::search::SearchScope;
using Keys = std::vector<std::string>;

// The leading hits in order, then the rest in any order (bm25 ranks them).
void expect_hits(const vorlane_model::search::SearchPage& page, const Keys& ordered,
                 const std::set<std::string>& unordered_tail) {
  Keys keys = hit_keys(page);
  // The sizes are compared first and fatally, because the iterator ranges below would run past the
  // end of a shorter list.
  ASSERT_EQ(keys.size(), ordered.size() + unordered_tail.size()) << ::testing::PrintToString(keys);
  EXPECT_EQ(Keys(keys.begin(), keys.begin() + ordered.size()), ordered);
  // A repeated hit would collapse in the set and make it smaller than the tail, so the count and
  // the set together also catch duplicates.
  EXPECT_EQ(std::set<std::string>(keys.begin() + ordered.size(), keys.end()), unordered_tail);
}

// An entry that matches in several ways is reported once, under its best class. a1 is keyed cat
// and catalog and also matches as text, but in combined mode it appears only as exact.
TEST_F(ThreeDictionaries, EachModeMatchesItsClassesAndEveryDocumentOnce) {
  struct Case {
    SearchMode mode;
    Keys ordered;
    std::set<std::string> tail;
  };
  // Exact hits come before prefix hits and text hits come last. Full text matches whole words, so
  // catalog and cats are absent there, while a1, whose definition lacks the word, is found through
  // its headword. "Cat" in gamma matches despite its capital.
  const Case cases[] = {
      {SearchMode::exact, {"alpha/a1:exact", "gamma/g0:exact"}, {}},
      {SearchMode::prefix,
       {"alpha/a1:exact", "gamma/g0:exact", "alpha/a2:prefix", "alpha/a3:prefix",
        "alpha/a5:prefix"},
       {}},
      {SearchMode::full_text,
       {},
       {"alpha/a1:full_text", "alpha/a4:full_text", "beta/b1:full_text", "gamma/g0:full_text"}},
      {SearchMode::combined,
       {"alpha/a1:exact", "gamma/g0:exact", "alpha/a2:prefix", "alpha/a3:prefix",
        "alpha/a5:prefix"},
       {"alpha/a4:full_text", "beta/b1:full_text"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlane_model::json::enum_name(c.mode));
    expect_hits(page(request("cat", c.mode)), c.ordered, c.tail);
  }
  auto hits = page(request("cat", SearchMode::prefix)).hits;
  EXPECT_EQ(hits[0].headword, "cat");
  EXPECT_EQ(hits[0].dictionary_title, "Alpha");
  // The trailing blank belongs to the snippet as it is produced.
  EXPECT_EQ(hits[0].snippet, "a small pet ");
  // A group size is filled in only when grouping was asked for.
  EXPECT_FALSE(hits[0].group_size.has_value());
}

TEST_F(ThreeDictionaries, PageSizeLimits) {
  struct Case {
    std::string query;
    std::uint32_t limit;
    std::size_t hits;
    bool next;
  };
  // A limit of 0 is raised to 1 and 250 is cut to 100. "w14" matches the ten entries w140 to w149:
  // a limit of 10 fills the page exactly and still yields no cursor, so a full page alone does not
  // promise another one.
  const Case cases[] = {
      {"w", 0, 1, true},      {"w", 1, 1, true},   {"w", 100, 100, true},  {"w", 250, 100, true},
      {"w14", 10, 10, false}, {"w14", 9, 9, true}, {"w14", 11, 10, false},
  };
  for (const auto& c : cases) {
    auto result = page(request(c.query, SearchMode::prefix, c.limit));
    EXPECT_EQ(result.hits.size(), c.hits) << c.query << " " << c.limit;
    EXPECT_EQ(result.next_cursor.has_value(), c.next) << c.query << " " << c.limit;
  }
  auto nine = page(request("w14", SearchMode::prefix, 9));
  auto decoded = cursor::decode(*nine.next_cursor);
  ASSERT_TRUE(decoded.has_value());
  // The ninth match from w140 is w148, with entry id g149. The cursor stores the sort key of that
  // last hit, not an offset.
  EXPECT_EQ(decoded->last, (cursor::SortKey{1, 0.0, "w148", "gamma", "g149"}));
  // The cursor also records the generation and catalog revision it was made under, so a later
  // search can tell that either has changed.
  EXPECT_EQ(decoded->generation, generation_);
  EXPECT_EQ(decoded->catalog_revision, 5u);
}

// Walks every page of a request and returns all hits.
Keys walk(
    const ThreeDictionaries& fixture, vorlane_model::search::SearchRequest r,
    std::function<vorlane_model::search::SearchPage(vorlane_model::search::SearchRequest)> run) {
  (void)fixture;
  Keys all;
  // The bound stops a cursor chain that never ends. The longest walk here needs 22 pages: 152 hits
  // in steps of 7.
  for (int pages = 0; pages < 1000; ++pages) {
    auto result = run(r);
    for (auto& key : hit_keys(result)) all.push_back(key);
    if (!result.next_cursor) break;
    // Nothing but the cursor changes between pages; another limit or query would make it stale.
    r.cursor = result.next_cursor;
  }
  return all;
}

TEST_F(ThreeDictionaries, KeysetPagesContinueExactlyAfterTheLastHit) {
  auto run = [this](vorlane_model::search::SearchRequest r) { return page(std::move(r)); };
  struct Case {
    std::string query;
    SearchMode mode;
    std::uint32_t step;
  };
  // Steps of 7 leave a partial last page, as 21 pages cover 147 of 152 hits. Steps of 1 put a page
  // boundary after each hit, also between match classes and between text hits ordered by score.
  const Case cases[] = {{"w", SearchMode::prefix, 7},
                        {"cat", SearchMode::combined, 1},
                        {"cat", SearchMode::full_text, 1}};
  for (const auto& c : cases) {
    // Even the reference walk crosses a boundary for "w": 100 hits, then 52.
    Keys whole = walk(*this, request(c.query, c.mode, 100), run);
    Keys paged = walk(*this, request(c.query, c.mode, c.step), run);
    EXPECT_EQ(paged, whole) << c.query;
  }
  Keys w = walk(*this, request("w", SearchMode::prefix, 7), run);
  // The 150 numbered entries plus ward and word. Digits sort before letters, so the two words of
  // alpha follow w149.
  ASSERT_EQ(w.size(), 152u);
  EXPECT_EQ(w.front(), "gamma/g1:prefix");
  EXPECT_EQ(w[149], "gamma/g150:prefix");
  EXPECT_EQ(w[150], "alpha/a8:prefix");
  EXPECT_EQ(w[151], "alpha/a7:prefix");
}

// A cursor is bound to everything that shapes the list of hits. Each case changes one property of
// the base request and reuses the base cursor.
TEST_F(ThreeDictionaries, CursorsBelongToOneRequestAndOneStateOfTheLibrary) {
  auto base = request("w", SearchMode::prefix, 10);
  const std::string next = *page(base).next_cursor;
  // Takes the request by value, so the cursor is set on a copy and the cases stay as they were
  // written.
  auto with_cursor = [&](vorlane_model::search::SearchRequest r) {
    r.cursor = next;
    return r;
  };
  struct Case {
    const char* name;
    vorlane_model::search::SearchRequest request;
    const char* code;  // nullptr: the page continues
  };
  auto other_id = base;
  other_id.request_id = "another";
  auto spaced = base;
  // Normalizes to the same "w", so the cursor continues: the comparison uses the normalized query,
  // not the typed one.
  spaced.query = "  W ";
  auto wider = base;
  wider.limit = 11;
  auto grouped = base;
  grouped.group_headwords = true;
  auto group = base;
  group.headword_group = "w001";
  auto scoped = base;
  scoped.scope = SearchScope::dictionaries({"gamma"});
  auto assisted = base;
  assisted.search_assist.typo_suggestions = true;  // no effect outside combined
  auto combined = base;
  combined.mode = SearchMode::combined;
  auto query = base;
  query.query = "w0";
  const Case cases[] = {
      {"request id", other_id, nullptr},     {"case and blanks", spaced, nullptr},
      {"assist flags", assisted, nullptr},   {"limit", wider, "stale_cursor"},
      {"grouping", grouped, "stale_cursor"}, {"group", group, "stale_cursor"},
      {"scope", scoped, "stale_cursor"},     {"mode", combined, "stale_cursor"},
      {"query", query, "stale_cursor"},
  };
  for (const auto& c : cases) {
    auto result = search(with_cursor(c.request));
    if (c.code == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
  }

  auto garbage = base;
  // Text that cannot be decoded is reported as invalid, apart from a well-formed cursor that no
  // longer fits.
  garbage.cursor = "{";
  EXPECT_EQ(search(garbage).error().code, "invalid_cursor");

  // The same cursor fails under another catalog revision and works again once the old one is back:
  // being stale is a comparison with the present state, and a failed use does not spend the
  // cursor.
  snapshot_.revision += 1;
  EXPECT_EQ(search(with_cursor(base)).error().code, "stale_cursor");
  snapshot_.revision -= 1;
  ASSERT_TRUE(search(with_cursor(base)).has_value());

  // Adds a dictionary to the active generation without naming it in the catalog. No hit for "w"
  // changes, but the index did, and that alone ends the cursor.
  testing::MemorySource extra("delta", "1", "Delta", {testing::article("d1", {"zebra"})});
  testing::build_both(*index_, extra, generation_);
  auto after_build = search(with_cursor(base));
  ASSERT_FALSE(after_build.has_value());
  EXPECT_EQ(after_build.error().code, "stale_cursor");
  EXPECT_EQ(after_build.error().message, "Библиотека или индекс изменились; начните выдачу заново");

  // The earlier cursor is already stale from the build, so the next check needs one made after it.
  const std::string fresh = *page(base).next_cursor;
  // The new generation is filled from the same three sources, yet a cursor from the old one must
  // not continue in it.
  auto rebuilt = *index_->begin_generation();
  std::vector<index::VersionKey> expected;
  for (const auto& source : sources_) {
    testing::build_both(*index_, source, rebuilt);
    expected.push_back({source.dictionary_id(), source.dictionary_version()});
  }
  ASSERT_TRUE(index_->activate_complete_generation(rebuilt, expected).has_value());
  auto moved = base;
  moved.cursor = fresh;
  EXPECT_EQ(search(moved).error().code, "stale_cursor");
}

// "cat" in alpha and "Cat" in gamma form one group of two, shown by its first hit in the usual
// order, a1. The remaining headwords are groups of one.
TEST_F(ThreeDictionaries, GroupingByDisplayHeadword) {
  auto grouped = request("cat", SearchMode::prefix);
  grouped.group_headwords = true;
  auto result = page(grouped);
  EXPECT_EQ(hit_keys(result),
            (Keys{"alpha/a1:exact", "alpha/a2:prefix", "alpha/a3:prefix", "alpha/a5:prefix"}));
  std::vector<std::uint32_t> sizes;
  // A missing size becomes 0, which no expected group has, so it cannot pass unnoticed.
  for (const auto& hit : result.hits) sizes.push_back(hit.group_size.value_or(0));
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2, 1, 1, 1}));

  auto first = grouped;
  // With grouping the limit counts groups. The second page starts at category and must not bring
  // back g0, which the first group already covers.
  first.limit = 2;
  auto second = first;
  second.cursor = page(first).next_cursor;
  ASSERT_TRUE(second.cursor.has_value());
  EXPECT_EQ(hit_keys(page(second)), (Keys{"alpha/a3:prefix", "alpha/a5:prefix"}));

  auto members = request("cat", SearchMode::prefix);
  // Without grouping, naming a group lists its members one by one. The name is matched regardless
  // of case, so "CAT" finds both spellings.
  members.headword_group = "CAT";
  auto listed = page(members);
  EXPECT_EQ(hit_keys(listed), (Keys{"alpha/a1:exact", "gamma/g0:exact"}));
  EXPECT_FALSE(listed.hits[0].group_size.has_value());

  // Both options together give the one group as a single hit that still carries its size.
  auto one_group = grouped;
  one_group.headword_group = "Cat";
  auto single = page(one_group);
  EXPECT_EQ(hit_keys(single), (Keys{"alpha/a1:exact"}));
  EXPECT_EQ(single.hits[0].group_size, 2u);
}

TEST_F(ThreeDictionaries, ScopesSelectVersions) {
  struct Case {
    SearchScope scope;
    std::string query;
    const char* code;
    std::uint32_t selected;
    Keys hits;
  };
  // An unknown group is an error, while an empty group, an empty list and an unknown dictionary id
  // are valid scopes that select nothing and give an empty page.
  const Case cases[] = {
      {SearchScope::favorites(), "cat", "scope_unavailable", 0, {}},
      {SearchScope::group("missing"), "cat", "group_not_found", 0, {}},
      {SearchScope::group("empty"), "cat", nullptr, 0, {}},
      {SearchScope::dictionaries({"nope"}), "cat", nullptr, 0, {}},
      {SearchScope::dictionaries({}), "cat", nullptr, 0, {}},
      {SearchScope::dictionaries({"beta"}),
       "кошк",
       nullptr,
       1,
       {"beta/b1:prefix", "beta/b2:prefix"}},
      {SearchScope::group("latin"), "cat", nullptr, 2, {"alpha/a1:exact", "gamma/g0:exact"}},
      {SearchScope::all(), "cat", nullptr, 3, {"alpha/a1:exact", "gamma/g0:exact"}},
  };
  for (const auto& c : cases) {
    auto r = request(c.query, SearchMode::exact);
    // "кошк" is only the beginning of both beta headwords, so this case needs prefix matching; the
    // rest use exact.
    if (c.query == "кошк") r.mode = SearchMode::prefix;
    r.scope = c.scope;
    auto result = search(r);
    if (c.code) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, c.code);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->readiness.selected, c.selected);
    // All sources were built in both phases, so each selected version must also count as ready.
    EXPECT_EQ(result->readiness.headwords_ready, c.selected);
    EXPECT_EQ(result->readiness.fulltext_ready, c.selected);
    EXPECT_EQ(hit_keys(*result), c.hits);
  }
}

TEST_F(ThreeDictionaries, QueryLengthAndBlankQueries) {
  std::string cyrillic;
  for (int i = 0; i < 512; ++i) cyrillic += "ж";  // 1024 bytes, 512 characters
  struct Case {
    std::string query;
    bool accepted;
  };
  // Characters count, before normalization: 600 blanks are too long.
  const Case cases[] = {
      {std::string(512, 'a'), true}, {std::string(513, 'a'), false}, {cyrillic, true},
      {cyrillic + "ж", false},       {std::string(600, ' '), false},
  };
  for (const auto& c : cases) {
    auto result = search(request(c.query, SearchMode::combined));
    EXPECT_EQ(result.has_value(), c.accepted) << c.query.size();
    if (!c.accepted) {
      EXPECT_EQ(result.error().code, "query_too_long");
    }
  }

  // A blank query is a valid request. The page has no hits, cursor or assistance, even with both
  // flags set, but still reports readiness, generation and revision.
  auto blank = request(" \t ", SearchMode::combined);
  blank.search_assist = {true, true};
  auto result = page(blank);
  EXPECT_TRUE(result.hits.empty());
  EXPECT_FALSE(result.next_cursor.has_value());
  EXPECT_FALSE(result.search_assist.has_value());
  EXPECT_EQ(result.readiness.selected, 3u);
  EXPECT_EQ(result.index_generation, generation_);
  EXPECT_EQ(result.catalog_revision, 5u);
  // The cursor is checked before the blank query is answered, so a bad one is still an error.
  blank.cursor = "nonsense";
  EXPECT_EQ(search(blank).error().code, "invalid_cursor");
}

TEST_F(ThreeDictionaries, WordsWithoutTokensDoNotEmptyTheFullTextMatch) {
  struct Case {
    std::string query;
    SearchMode mode;
    Keys hits;
  };
  // Dashes, quotes and ampersands hold no token. If one were required as a word, "rock - paper"
  // could match nothing; if one were passed on as query syntax, a lone quote would be a syntax
  // error. Left out, they leave the real words, in either order. When no word remains, the result
  // is empty and not an error.
  const Case cases[] = {
      {"rock - paper", SearchMode::full_text, {"alpha/a6:full_text"}},
      {"paper — rock &", SearchMode::full_text, {"alpha/a6:full_text"}},
      {"beats \"paper\"", SearchMode::full_text, {"alpha/a6:full_text"}},
      {"-", SearchMode::full_text, {}},
      {"\"", SearchMode::full_text, {}},
      {"— &", SearchMode::combined, {}},
  };
  for (const auto& c : cases) {
    auto result = search(request(c.query, c.mode));
    ASSERT_TRUE(result.has_value()) << c.query << ": " << result.error().text();
    EXPECT_EQ(hit_keys(*result), c.hits) << c.query;
  }
}

// Control characters split words, and a word counts only when the table's own
// tokenizer finds a token in it: its character tables are not ICU's.
TEST_F(ThreeDictionaries, ControlCharactersSplitWordsAndTokenlessWordsAreDropped) {
  const std::set<std::string> cat = {"alpha/a1:full_text", "alpha/a4:full_text",
                                     "beta/b1:full_text", "gamma/g0:full_text"};
  struct Case {
    std::string query;
    SearchMode mode;
    std::set<std::string> hits;
  };
  // The explicit lengths keep the NUL byte, where a plain literal would end: "cat", NUL and "dog"
  // make 7. Both words are then required, which only a4 satisfies. A NUL before "cat" leaves the
  // text match intact, but in combined mode a1 and g0 then come back as full_text hits and not as
  // exact ones.
  const Case cases[] = {
      {std::string("cat\0dog", 7), SearchMode::full_text, {"alpha/a4:full_text"}},
      {std::string("cat\0dog", 7), SearchMode::combined, {"alpha/a4:full_text"}},
      {std::string("\0cat", 4), SearchMode::full_text, cat},
      {std::string("\0cat", 4), SearchMode::combined, cat},
      {"cat\x1f\x7f", SearchMode::full_text, cat},
      // Letters to other tables, separators to this tokenizer: left out.
      {"cat \u19B0", SearchMode::full_text, cat},
      {"\u1CF2 cat", SearchMode::combined, cat},
      // Tokens to this tokenizer, symbols or letters elsewhere: required.
      {"cat \u058D", SearchMode::full_text, {}},
      {"cat \u1C80", SearchMode::full_text, {}},
      {"cat \u00B2", SearchMode::full_text, {}},
      {std::string("\0", 1), SearchMode::combined, {}},
  };
  for (const auto& c : cases) {
    auto result = search(request(c.query, c.mode));
    ASSERT_TRUE(result.has_value()) << c.query << ": " << result.error().text();
    const Keys keys = hit_keys(*result);
    // Compared as a set because the order of text hits depends on their scores.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), c.hits) << c.query;
  }
}

TEST_F(ThreeDictionaries, MorphologyOnlyInCombinedModeAndNotWhileLoading) {
  // "cats" lists itself and "кошки" lists its lemma twice, so neither an exact hit nor a repeated
  // lemma may produce a second entry.
  morphology_.table = {{"cats", {"cats", "cat"}}, {"кошки", {"кошка", "кошка"}}};
  auto cats = request("cats", SearchMode::combined);
  cats.search_assist = {true, true};

  // The search itself asks for the lemmas to be loaded and does not wait: it returns the direct
  // match and marks the page as pending.
  auto loading = page(cats);
  EXPECT_TRUE(morphology_.started);
  EXPECT_TRUE(loading.morphology_pending);
  EXPECT_EQ(hit_keys(loading), (Keys{"alpha/a5:exact"}));
  // Typo help was requested too, but a5 matches as a headword, so there is no assistance section.
  EXPECT_FALSE(loading.search_assist.has_value());
  // Keeps the query hash of a cursor issued while lemmas were pending, for comparison at the end
  // of the test.
  const auto pending_cursor_hash = cursor::decode(*page([&] {
                                                     auto r = request("w", SearchMode::combined, 1);
                                                     r.search_assist = {true, false};
                                                     return r;
                                                   }())
                                                       .next_cursor)
                                       ->query_hash;

  auto russian = request("кошки", SearchMode::combined);
  russian.search_assist.morphology = true;
  // Languages become ready one by one: the Russian query gets its lemma match while the English
  // one is still pending.
  morphology_.loaded = {morphology::Language::russian};
  EXPECT_EQ(hit_keys(page(russian)), (Keys{"beta/b2:exact", "beta/b1:morphology"}));
  EXPECT_TRUE(page(cats).morphology_pending);
  // No version in scope admits English: nothing to wait for.
  auto german_only = cats;
  german_only.scope = SearchScope::dictionaries({"gamma"});
  EXPECT_FALSE(page(german_only).morphology_pending);

  morphology_.loaded = {morphology::Language::english, morphology::Language::russian};
  auto loaded = page(cats);
  EXPECT_FALSE(loaded.morphology_pending);
  // gamma is German, so its "Cat" is no lemma match.
  EXPECT_EQ(hit_keys(loaded), (Keys{"alpha/a5:exact", "alpha/a1:morphology"}));

  // With the lemmas loaded and the flag set, a prefix search still ignores them.
  auto prefix = cats;
  prefix.mode = SearchMode::prefix;
  EXPECT_EQ(hit_keys(page(prefix)), (Keys{"alpha/a5:exact"}));

  // The request is the same as the one made while loading, yet its hash differs. Lemma matches can
  // change the list, so a cursor from before loading must not continue after it.
  auto w = request("w", SearchMode::combined, 1);
  w.search_assist = {true, false};
  EXPECT_NE(cursor::decode(*page(w).next_cursor)->query_hash, pending_cursor_hash);
}

TEST_F(ThreeDictionaries, TypoHelpOnlyForAFirstCombinedPageWithoutHeadwordMatch) {
  auto ask = [&](std::string query) {
    auto r = request(std::move(query), SearchMode::combined);
    r.search_assist.typo_suggestions = true;
    return r;
  };
  // Before the typo index is first refreshed, the page says that it is being built and the search
  // still succeeds.
  auto before = page(ask("wrod"));
  ASSERT_TRUE(before.search_assist.has_value());
  EXPECT_EQ(before.search_assist->typo_status, vorlane_model::search::TypoStatus::building);

  ASSERT_TRUE(index_->refresh_typo_index(snapshot_, cancel_).has_value());
  auto after = page(ask("wrod"));
  ASSERT_TRUE(after.search_assist.has_value());
  EXPECT_EQ(after.search_assist->typo_status, vorlane_model::search::TypoStatus::ready);
  // The distance is 1 because swapping two neighbouring letters counts as one edit. "ward" would
  // need the swap and a replaced letter, and it is not offered.
  ASSERT_EQ(after.search_assist->suggestions.size(), 1u);
  EXPECT_EQ(after.search_assist->suggestions[0].query, "word");
  EXPECT_EQ(after.search_assist->suggestions[0].distance, 1);

  // "wor" and "word" match a headword as prefix or exactly. The other two match none and still get
  // no assistance section at all, not an empty one.
  for (const char* query : {"wor", "word", "wrod1", "кот"}) {
    EXPECT_FALSE(page(ask(query)).search_assist.has_value()) << query;
  }
  auto prefix_mode = ask("wrod");
  prefix_mode.mode = SearchMode::prefix;
  EXPECT_FALSE(page(prefix_mode).search_assist.has_value());
  // Listing the members of one headword group is not a free search, so it brings no suggestions
  // either.
  auto in_group = ask("wrod");
  in_group.headword_group = "wrod";
  EXPECT_FALSE(page(in_group).search_assist.has_value());
}

TEST_F(ThreeDictionaries, CancelledSearchReportsOnlyTheCancellation) {
  // The token belongs to the fixture and stays cancelled for each later search in this test.
  cancel_.cancel();
  auto result = search(request("cat", SearchMode::combined));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "cancelled");
  auto version = request("cat", SearchMode::combined);
  // The API version is checked before the cancellation: with the token still cancelled, the
  // version error is the one reported.
  version.api_version = 2;
  EXPECT_EQ(search(version).error().code, "unsupported_api_version");
}

// Searches reuse read connections: each must still see the index as it is
// now, whatever the searches before it did or where they failed.
TEST_F(ThreeDictionaries, ReusedConnectionsSeeEveryChangeAndForgetFailedSearches) {
  auto before = page(request("cat", SearchMode::full_text));
  EXPECT_EQ(before.readiness.fulltext_ready, 3u);
  // A token of its own, so that the fixture's searches keep working. The cancelled search runs on
  // the same index and draws on the same read connections as the ones after it.
  vorlane_model::import::CancelToken cancelled;
  cancelled.cancel();
  auto interrupted = query::SearchService(index_, morphology_)
                         .search(request("cat", SearchMode::full_text), snapshot_, cancelled);
  EXPECT_EQ(interrupted.error().code, "cancelled");

  // Removes beta from the index while the catalog still lists it: three versions stay selected and
  // only two are ready.
  ASSERT_TRUE(index_->remove_version("beta", "1").has_value());
  auto after = page(request("cat", SearchMode::full_text));
  EXPECT_EQ(after.readiness.selected, 3u);
  EXPECT_EQ(after.readiness.headwords_ready, 2u);
  EXPECT_EQ(after.readiness.fulltext_ready, 2u);
  // The reused connection must see the new revision, not the state from its previous search.
  EXPECT_GT(after.index_revision, before.index_revision);
  const Keys keys = hit_keys(after);
  EXPECT_EQ(
      std::set<std::string>(keys.begin(), keys.end()),
      (std::set<std::string>{"alpha/a1:full_text", "alpha/a4:full_text", "gamma/g0:full_text"}));

  // A narrow scope followed by an unrestricted search: the second must find alpha again, so
  // nothing of the first scope may remain on the connection.
  auto scoped = request("cat", SearchMode::exact);
  scoped.scope = SearchScope::dictionaries({"gamma"});
  EXPECT_EQ(hit_keys(page(scoped)), (Keys{"gamma/g0:exact"}));
  EXPECT_EQ(hit_keys(page(request("cat", SearchMode::exact))),
            (Keys{"alpha/a1:exact", "gamma/g0:exact"}));
}

}  // namespace
}  // namespace vorlane_search::query
