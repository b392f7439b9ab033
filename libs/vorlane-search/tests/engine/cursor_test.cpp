#include "vorlane_search/cursor/cursor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorlane_search::cursor {
namespace {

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

  Cursor whole = cursor;
  whole.last.score = 0.0;
  EXPECT_NE(encode(whole).find("\"score\":0.0"), std::string::npos);
  EXPECT_EQ(decode(encode(whole)), whole);
}

TEST(CursorText, LengthLimitIsCheckedBeforeParsing) {
  const std::string base = encode(sample());
  for (std::size_t size : {std::size_t{8192}, std::size_t{8193}}) {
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
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error().code, "invalid_cursor") << c.text;
    EXPECT_EQ(decoded.error().message, c.message) << c.text;
  }
}

TEST(CursorText, NestingDeeperThanTheLimitIsRefused) {
  std::string deep = R"(["h",2,"g",1,[0,0.5,"f","d","e"],)";
  deep += std::string(130, '[') + std::string(130, ']') + "]";
  EXPECT_FALSE(decode(deep).has_value());
}

}  // namespace
}  // namespace vorlane_search::cursor
