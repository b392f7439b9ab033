/*
 * Pins the JSON forms of search requests, scopes and result pages. Requests and scopes are parsed
 * into a value first and then converted, and the tables state which shapes are accepted, in object
 * form and in positional array form. Pages are only written here, along two routes whose key order
 * differs: to_compact follows the declared order, while text made from a value tree has sorted
 * keys. Many rows rest on the difference between a key that is absent and one that is null.
 */
#include <gtest/gtest.h>

#include "record_test_support.hpp"
#include "vorlane_model/search/search_page.hpp"
#include "vorlane_model/search/search_request.hpp"

namespace vorlane_model::search {
namespace {

using testing::kNotJson;
using testing::kReads;

using json::to_compact;

// Reads a request from a parsed value, as both callers do.
json::JsonResult<SearchRequest> request_from(std::string_view text) {
  // A parse error is passed on as it is, so callers see one error type whether the text or its
  // content was refused. Going through a value also changes what repeated keys do: the parser
  // keeps the last one, so no duplicate field error arises as it does when a manifest is read
  // straight from text.
  auto value = json::parse_value(text);
  if (!value) return std::unexpected(value.error());
  return json::from_value<SearchRequest>(*value);
}

// The argument is either empty or starts with a comma, since it lands directly behind the limit
// and before the closing brace. It may repeat a key already present, as the "limit":0 row does;
// the later value then wins.
std::string with_fields(std::string_view fields) {
  return R"({"api_version":1,"request_id":"r","query":"кот","mode":"prefix",)"
         R"("scope":{"type":"all"},"limit":20)" +
         std::string(fields) + "}";
}

TEST(SearchRequestJsonTest, RequiredKeysOnlyGiveTheDefaults) {
  auto request = request_from(with_fields(""));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->mode, SearchMode::prefix);
  EXPECT_EQ(request->scope, SearchScope::all());
  EXPECT_EQ(request->cursor, std::nullopt);
  EXPECT_FALSE(request->group_headwords);
  EXPECT_EQ(request->headword_group, std::nullopt);
  EXPECT_EQ(request->search_assist, SearchAssist{});
  // Seven elements are enough: the last three, group_headwords, headword_group and search_assist,
  // fall back to their defaults. The null for the cursor has to be there, although the object form
  // may leave that key out; the table below refuses the same array with six elements.
  auto positional = request_from(R"([1,"r","q","exact",["all",null],20,null])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->search_assist, SearchAssist{});
}

TEST(SearchRequestJsonTest, MissingKeysAreNamedInDeclarationOrder) {
  EXPECT_EQ(
      request_from(
          R"({"api_version":1,"request_id":"r","query":"q","mode":"exact","scope":{"type":"all"}})")
          .error()
          .message,
      "missing field `limit`");
  // Both request_id and limit are missing, and only the one declared first is named.
  EXPECT_EQ(request_from(R"({"api_version":1,"query":"q","mode":"exact","scope":{"type":"all"}})")
                .error()
                .message,
            "missing field `request_id`");
}

TEST(SearchRequestJsonTest, ReaderTable) {
  // Null is accepted for the optional cursor and headword_group, but not for group_headwords or
  // search_assist, which may be absent yet not null. Reading does not judge meaning, so
  // api_version 2 and limit 0 both pass. A mode may also be an object with its name as the only
  // key and null as the value.
  struct Case {
    std::string text;
    std::string_view error;
  } cases[] = {
      {with_fields(R"(,"cursor":null,"headword_group":null)"), kReads},
      {with_fields(R"(,"group_headwords":null)"), "invalid type: null, expected a boolean"},
      {with_fields(R"(,"search_assist":null)"), "invalid type: null, expected struct SearchAssist"},
      {with_fields(R"(,"search_assist":{"morphology":true})"), kReads},
      {with_fields(R"(,"search_assist":[true,false])"), kReads},
      {with_fields(R"(,"search_assist":[true,false,true])"),
       "invalid length 3, expected struct SearchAssist with 2 elements"},
      {with_fields(R"(,"unknown":{"a":1})"), kReads},
      {with_fields(R"(,"limit":0)"), kReads},
      {R"({"api_version":2,"request_id":"r","query":"q","mode":"exact","scope":{"type":"all"},"limit":0})",
       kReads},
      {R"({"api_version":-1,"request_id":"r","query":"q","mode":"exact","scope":{"type":"all"},"limit":0})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"api_version":1.5,"request_id":"r","query":"q","mode":"exact","scope":{"type":"all"},"limit":0})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"api_version":"1","request_id":"r","query":"q","mode":"exact","scope":{"type":"all"},"limit":0})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"api_version":1,"request_id":"r","query":"q","mode":"fulltext","scope":{"type":"all"},"limit":0})",
       "unknown variant `fulltext`, expected one of `exact`, `prefix`, `full_text`, `combined`"},
      {R"({"api_version":1,"request_id":"r","query":"q","mode":"Exact","scope":{"type":"all"},"limit":0})",
       "unknown variant `Exact`, expected one of `exact`, `prefix`, `full_text`, `combined`"},
      {R"({"api_version":1,"request_id":"r","query":"q","mode":{"combined":null},"scope":{"type":"all"},"limit":0})",
       kReads},
      {R"([1,"r","q","exact",["all",null],20,null,false,null,{}])", kReads},
      {R"([1,"r","q","exact",["all",null],20])",
       "invalid length 6, expected struct SearchRequest with 10 elements"},
      {R"([1,"r","q","exact",["all",null],20,null,false,null,{},1])",
       "invalid length 11, expected struct SearchRequest with 10 elements"},
      {"null", "invalid type: null, expected struct SearchRequest"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(request_from(c.text), c.error, c.text);
  }
}

TEST(SearchScopeJsonTest, ReaderTable) {
  // The type key names the variant and value holds its content. favorites and all take no value or
  // null, group needs a string, and dictionaries needs an array of strings, which may be empty and
  // keeps its order. Object keys can come in either order and unknown ones are ignored. The array
  // form needs exactly two elements, so ["favorites"] is refused although the object form may drop
  // value.
  struct Case {
    std::string text;
    std::optional<SearchScope> expected;
  } cases[] = {
      {R"({"type":"favorites"})", SearchScope::favorites()},
      {R"({"type":"all","value":null})", SearchScope::all()},
      {R"({"type":"all","extra":[1]})", SearchScope::all()},
      {R"({"type":{"group":null},"value":"g1"})", SearchScope::group("g1")},
      {R"({"value":["b","a"],"type":"dictionaries"})", SearchScope::dictionaries({"b", "a"})},
      {R"({"type":"dictionaries","value":[]})", SearchScope::dictionaries({})},
      {R"(["favorites",null])", SearchScope::favorites()},
      {R"(["group","g"])", SearchScope::group("g")},
      {R"({"type":"group"})", std::nullopt},
      {R"({"type":"all","value":"x"})", std::nullopt},
      {R"({"type":"dictionaries","value":"a"})", std::nullopt},
      {R"({"type":"dictionaries","value":["a",1]})", std::nullopt},
      {R"({"type":"group","value":5})", std::nullopt},
      {R"({"value":null})", std::nullopt},
      {R"({"type":"All"})", std::nullopt},
      {R"(["favorites"])", std::nullopt},
      {R"(["all",null,null])", std::nullopt},
      {R"("all")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = json::parse_value(c.text);
    ASSERT_TRUE(value) << c.text;
    auto scope = json::from_value<SearchScope>(*value);
    EXPECT_EQ(scope.has_value(), c.expected.has_value()) << c.text;
    // A difference in presence has already been reported by the line above; the contents are
    // compared only if both sides have one.
    if (scope && c.expected) {
      EXPECT_EQ(*scope, *c.expected) << c.text;
    }
  }
  // From text a repeated tag is parsed into one key holding the last value.
  auto repeated = json::parse_value(R"({"type":"group","type":"favorites"})");
  EXPECT_EQ(json::from_value<SearchScope>(*repeated), SearchScope::favorites());
}

TEST(SearchScopeJsonTest, Writers) {
  // Variants without content are written without a value key, not with a null one, though the
  // reader takes both.
  EXPECT_EQ(json::compact_text(json::to_value(SearchScope::favorites())),
            R"({"type":"favorites"})");
  EXPECT_EQ(json::compact_text(json::to_value(SearchScope::group("g"))),
            R"({"type":"group","value":"g"})");
  EXPECT_EQ(json::compact_text(json::to_value(SearchScope::dictionaries({"b", "a"}))),
            R"({"type":"dictionaries","value":["b","a"]})");
  EXPECT_EQ(json::compact_text(json::to_value(SearchAssist{true, true})),
            R"({"morphology":true,"typo_suggestions":true})");
  EXPECT_EQ(json::compact_text(json::to_value(SearchMode::full_text)), R"("full_text")");
}

// The two revisions are chosen at integer limits: 4294967296 is one more than a u32 can hold, and
// 18446744073709551615 is the largest u64, which a double could not hold exactly. A writer that
// narrowed them or went through floating point would change the digits.
SearchPage empty_page() {
  SearchPage page;
  page.request_id = "r";
  page.catalog_revision = 4294967296;
  page.index_generation = "initial";
  page.index_revision = 18446744073709551615u;
  return page;
}

TEST(SearchPageJsonTest, OptionalKeysAndOrder) {
  // Two kinds of optional key appear here: next_cursor is written as null when unset, while
  // morphology_pending and search_assist are left out altogether.
  EXPECT_EQ(to_compact(empty_page()),
            R"({"api_version":1,"request_id":"r","hits":[],"next_cursor":null,)"
            R"("catalog_revision":4294967296,"index_generation":"initial",)"
            R"("index_revision":18446744073709551615,)"
            R"("readiness":{"selected":0,"headwords_ready":0,"fulltext_ready":0}})");

  SearchPage page = empty_page();
  page.morphology_pending = true;
  page.search_assist = SearchAssistance{};
  page.next_cursor = "c";
  // This hit has no group size and the next one has 3. The key is left out for the first, while
  // the empty snippet of the second is still written.
  page.hits.push_back({{"d", "v", "e"}, "кот", "Словарь", MatchKind::full_text, "…", std::nullopt});
  page.hits.push_back({{"d", "v", "f"}, "кит", "Словарь", MatchKind::prefix, "", 3});
  const std::string text = to_compact(page);
  // The fragment ends with the brace that closes the page, so it also shows that search_assist is
  // the last key.
  EXPECT_NE(
      text.find(
          R"("readiness":{"selected":0,"headwords_ready":0,"fulltext_ready":0},)"
          R"("morphology_pending":true,)"
          R"("search_assist":{"suggestions":[],"typo_status":"unavailable","limited":false}})"),
      std::string::npos)
      << text;
  // The closing brace straight after the snippet proves that no group_size key follows.
  EXPECT_NE(text.find(R"({"entry":{"dictionary_id":"d","dictionary_version":"v","entry_id":"e"},)"
                      R"("headword":"кот","dictionary_title":"Словарь","match_kind":"full_text",)"
                      R"("snippet":"…"},)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("snippet":"","group_size":3})"), std::string::npos) << text;

  // The value tree gives sorted keys, so catalog_revision comes before hits, and dictionary_title
  // opens a hit instead of entry. The two texts of one page therefore differ in their bytes, and
  // only their parsed values can be compared.
  const std::string sorted = json::compact_text(json::to_value(page));
  EXPECT_TRUE(sorted.starts_with(
      R"({"api_version":1,"catalog_revision":4294967296,"hits":[{"dictionary_title":)"))
      << sorted;
  EXPECT_EQ(
      to_compact(SearchAssistance{{{"кит", 1}}, TypoStatus::partial, true}),
      R"({"suggestions":[{"query":"кит","distance":1}],"typo_status":"partial","limited":true})");
}

}  // namespace
}  // namespace vorlane_model::search
