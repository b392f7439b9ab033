/*
 * Pins down the JSON document that announces an update: three string keys, no more and no fewer.
 * The first test writes an update out, fixes the exact bytes and reads them back. The second feeds
 * the parser near misses and expects one code and one message for all of them, then shows that the
 * size limit itself is still accepted.
 */
#include "vorlane_updater/endpoint.hpp"

#include <gtest/gtest.h>

namespace vorlane_updater {
namespace {

TEST(EndpointTest, ReadsTheThreeKeysInAnyOrder) {
  const EndpointUpdate update{"1.1.0", "https://updates.example/Vorlane/1.1.0/core.tar.gz",
                              "dW50cnVzdGVk"};
  EXPECT_EQ(parse_endpoint(endpoint_json(update)).value(), update);
  EXPECT_EQ(endpoint_json(update),
            R"({"version":"1.1.0","url":"https://updates.example/Vorlane/1.1.0/core.tar.gz",)"
            R"("signature":"dW50cnVzdGVk"})");
  // Reading takes the keys in another order and spaces around the object, while endpoint_json
  // above has one fixed order and no spaces.
  EXPECT_EQ(
      parse_endpoint(R"( {"signature":"c2ln","url":"https://h/a","version":"2.0.0"} )").value(),
      (EndpointUpdate{"2.0.0", "https://h/a", "c2ln"}));
}

TEST(EndpointTest, RefusesEverythingButTheStrictDocument) {
  const std::string big_signature(4097, 'A');
  const std::string padding(kMaxEndpointBytes, ' ');
  // This document is 51 bytes long, so kMaxEndpointBytes - 51 spaces fill it to exactly the limit,
  // and one more space gives the refused case. Trailing spaces are allowed, so length alone
  // separates the two.
  const std::string fits = R"({"version":"1","url":"https://h/a","signature":"s"})";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not json", "version=1"},
      {"an array", R"(["1","https://h/a","s"])"},
      {"a key missing", R"({"version":"1","url":"https://h/a"})"},
      {"another key", R"({"version":"1","url":"https://h/a","signature":"s","notes":""})"},
      {"a repeated key", R"({"version":"1","version":"2","url":"https://h/a","signature":"s"})"},
      {"a number", R"({"version":1,"url":"https://h/a","signature":"s"})"},
      {"an empty version", R"({"version":"","url":"https://h/a","signature":"s"})"},
      {"an empty signature", R"({"version":"1","url":"https://h/a","signature":""})"},
      {"a long signature",
       R"({"version":"1","url":"https://h/a","signature":")" + big_signature + R"("})"},
      {"http", R"({"version":"1","url":"http://h/a","signature":"s"})"},
      {"credentials", R"({"version":"1","url":"https://u:p@h/a","signature":"s"})"},
      {"a fragment", R"({"version":"1","url":"https://h/a#x","signature":"s"})"},
      {"an empty fragment", R"({"version":"1","url":"https://h/a#","signature":"s"})"},
      {"no url", R"({"version":"1","url":"not a url","signature":"s"})"},
      {"text after it", fits + " {}"},
      {"one byte over the limit", fits + padding.substr(0, kMaxEndpointBytes - fits.size() + 1)},
  };
  for (const auto& [what, text] : cases) {
    const auto update = parse_endpoint(text);
    // ASSERT rather than EXPECT, because error() is read next and there is none on a parsed
    // update.
    ASSERT_FALSE(update) << what;
    EXPECT_EQ(update.error().code, "core_check_failed") << what;
    EXPECT_EQ(update.error().message, "Не удалось проверить Core update endpoint") << what;
  }
  // Exactly the limit is taken.
  EXPECT_TRUE(parse_endpoint(fits + padding.substr(0, kMaxEndpointBytes - fits.size())));
}

}  // namespace
}  // namespace vorlane_updater
