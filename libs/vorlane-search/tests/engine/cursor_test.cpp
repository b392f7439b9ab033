/*
 * Checks the text form of search cursors and the hash of search requests. Cursor tests send text
 * through `encode` and `decode`: the exact output, the length and nesting limits, and which
 * malformed inputs are refused with which error. The hash test compares `query_hash` with fixed
 * values. Because the expected texts and hashes are written out, a change to field order, number
 * format or hashed input fails here even if encoding and decoding still agree with each other.
 */
#include "vorlane_search/cursor/cursor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vorlane_search/cursor/query_hash.hpp"

namespace vorlane_search::cursor {
namespace {

// The form holds a quote and a line break, so encoding has to escape. The score -1.25 is exact in
// binary, so it can be compared for equality after the round trip.
Cursor sample() {
  return Cursor{std::string(64, 'a'), 7, "gen-1", 42, SortKey{3, -1.25, "fo\"rm\n", "dict", "e1"}};
}

TEST(CursorText, EncodesCompactlyInDeclarationOrderAndReadsBack) {
  const Cursor cursor = sample();
  const std::string text = encode(cursor);
  EXPECT_EQ(text, "{\"query_hash\":\"" + std::string(64, 'a') +
                      "\",\"catalog_revision\":7,\"generation\":\"gen-1\",\"index_revision\":42,"
                      "\"last\":{\"class\":3,\"score\":-1.25,\"form\":\"fo\\\"rm\\n\","
                      "\"dictionary_id\":\"dict\",\"entry_id\":\"e1\"}}");
  EXPECT_EQ(decode(text), cursor);

  // A score without a fraction still has to be written with ".0", and to read back as the same
  // cursor.
  Cursor whole = cursor;
  whole.last.score = 0.0;
  EXPECT_NE(encode(whole).find("\"score\":0.0"), std::string::npos);
  EXPECT_EQ(decode(encode(whole)), whole);
}

TEST(CursorText, LengthLimitIsCheckedBeforeParsing) {
  const std::string base = encode(sample());
  for (std::size_t size : {std::size_t{8192}, std::size_t{8193}}) {
    // Pads with spaces, which JSON allows after a value, so the two texts differ in length alone:
    // 8192 bytes pass and 8193 do not.
    std::string text = base + std::string(size - base.size(), ' ');
    auto decoded = decode(text);
    EXPECT_EQ(decoded.has_value(), size == 8192) << size;
  }
}

struct DecodeCase {
  const char* text;
  const char* message;  // nullptr: accepted
};

TEST(CursorText, AcceptsTheReaderFormsAndRefusesEverythingElse) {
  constexpr const char* kMalformed = "Некорректная страница поиска";
  // The two accepted rows are an object, with its keys in another order and unknown ones among
  // them, and an array that gives the fields by position. The refused ones include a missing
  // field, a repeated key, a null or quoted score, a negative or fractional integer, and text
  // after the end of the value.
  const DecodeCase cases[] = {
      {R"( {"last":{"entry_id":"e","dictionary_id":"d","form":"f","score":1,"class":0,"x":[1]},
          "index_revision":1,"generation":"g","catalog_revision":2,"query_hash":"h","extra":{}} )",
       nullptr},
      {R"(["h",2,"g",1,[0,0.5,"f","d","e"]])", nullptr},
      {R"(["h",2,"g",1,[0,0.5,"f","d"]])", kMalformed},
      {R"({"query_hash":"h","catalog_revision":2,"generation":"g","index_revision":1})",
       kMalformed},
      {R"({"query_hash":"h","query_hash":"h","catalog_revision":2,"generation":"g","index_revision":1,"last":[0,0.5,"f","d","e"]})",
       kMalformed},
      {R"(["h",2,"g",1,[0,null,"f","d","e"]])", kMalformed},
      {R"(["h",2,"g",1,[0,"0.5","f","d","e"]])", kMalformed},
      {R"(["h",-2,"g",1,[0,0.5,"f","d","e"]])", kMalformed},
      {R"(["h",2,"g",1,[0.5,0.5,"f","d","e"]])", kMalformed},
      {R"(["h",2,"g",1,[0,0.5,"f","d","e"]] [])", kMalformed},
      {R"(["h",2,"g",1,[0,0.5,"f","d","e"]]x)", kMalformed},
      // Out of double range: the JSON reader refuses it before any score check.
      {R"(["h",2,"g",1,[0,1e999,"f","d","e"]])", kMalformed},
      {"not json", kMalformed},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    if (c.message == nullptr) {
      EXPECT_TRUE(decoded.has_value()) << c.text;
      continue;
    }
    // Stops the test here, as there is no error to read from a result that holds a value.
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().code, "invalid_cursor") << c.text;
    EXPECT_EQ(decoded.error().message, c.message) << c.text;
  }
}

TEST(CursorText, NestingDeeperThanTheLimitIsRefused) {
  // Begins with the fields of the accepted array and adds a sixth element of 130 arrays inside one
  // another. Only the refusal is checked, not its code or message.
  std::string deep = R"(["h",2,"g",1,[0,0.5,"f","d","e"],)";
  deep += std::string(130, '[') + std::string(130, ']') + "]";
  EXPECT_FALSE(decode(deep).has_value());
}

// Cursors handed out before stay valid, so a request's hash never changes;
// asking for several requests in turn, each again, gives each its own hash.
TEST(QueryHash, EachRequestKeepsItsHashWhateverWasAskedBefore) {
  using vorlane_model::search::SearchMode;
  using vorlane_model::search::SearchRequest;
  using vorlane_model::search::SearchScope;
  struct Case {
    SearchRequest request;
    bool morphology_pending;
    const char* hash;
  };
  // Fields not set here keep their defaults, so the requests differ only in what a case names.
  auto make = [](std::string query, SearchMode mode, std::uint32_t limit) {
    SearchRequest r;
    r.query = std::move(query);
    r.mode = mode;
    r.limit = limit;
    return r;
  };
  // Used twice below, with `morphology_pending` off and on; the two hashes differ, so the flag is
  // part of what is hashed.
  SearchRequest assisted = make("Cats", SearchMode::combined, 20);
  assisted.search_assist = {true, true};
  SearchRequest scoped = make("ca", SearchMode::prefix, 20);
  scoped.scope = SearchScope::dictionaries({"beta", "alpha"});
  scoped.headword_group = "cat";
  // "ca" and "CA" share a hash, so letter case does not tell requests apart, while another mode or
  // limit gives a new one. A hash that changes here means that cursors carrying the old value no
  // longer match their request.
  const std::vector<Case> cases = {
      {make("ca", SearchMode::prefix, 20), false,
       "c57c98e0715eaa2628cc329e6912975966d6d679f6436ded861c98bdb51426b2"},
      {make("CA", SearchMode::prefix, 20), false,
       "c57c98e0715eaa2628cc329e6912975966d6d679f6436ded861c98bdb51426b2"},
      {make("ca", SearchMode::exact, 20), false,
       "093f098e48043560facae64d35faaa3bf0f8406a92f25470eddf4544ace05485"},
      {make("ca", SearchMode::prefix, 500), false,
       "056ec82e59fdfb64aaf29e1e1ce522406b3e29cf241236a07f403fa294b2f9b7"},
      {scoped, false, "686034f19d51684fe5ad60259c8dfaea616bb732c7f8f075302395fd412e5370"},
      {assisted, false, "70c34be3a04eb6fe5f7c2912f24765754760268d7025ee4235a76495c2338643"},
      {assisted, true, "fdc5ed6b804f64ab3febad8e89b4dc9415d8f71f31080a60ed8b50fb2829b6b5"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(query_hash(c.request, c.morphology_pending), c.hash) << c.request.query;
    }
  }
}

}  // namespace
}  // namespace vorlane_search::cursor
