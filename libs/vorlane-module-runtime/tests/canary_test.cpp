/*
 * Checks a canary run from both ends: the expectation that says what a sample must yield, and the
 * sink that collects what was delivered. An expectation is read from JSON text, then judged
 * separately for its bounds and, against a manifest, for its paths. It also makes the sink, which
 * takes articles and resources one by one and at the end compares them with the expectation and
 * with the counts of a summary. Helpers build valid input and most cases change one point of it,
 * so a refusal can be traced to that point.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run_support.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/probe/canary_expectation.hpp"
#include "vorlane_module_runtime/probe/canary_sink.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::probe {
namespace {

using vorlane_model::json::Value;
using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleManifestV1;

// Compared as a whole by expect_verdict, so these texts must match the library's messages to the
// letter.
constexpr const char* kBounds = "Описание canary превысило пределы";
constexpr const char* kPaths = "Источник canary не объявлен в пакете";

// Accepted, or refused as worker_canary_failed with `message`.
void expect_verdict(const vorlane_model::error::Result<void>& checked, bool accepted,
                    const char* message) {
  if (accepted) {
    EXPECT_TRUE(checked) << checked.error();
    return;
  }
  // ASSERT_FALSE returns from this helper only, not from the calling test, so the loop goes on to
  // its next case. It has to come before error() is read, because an accepted result holds no
  // error.
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code, "worker_canary_failed");
  EXPECT_EQ(checked.error().message, message);
}

// Passes both parse and check_bounds as it stands. Attachments and resources may be empty, while
// headwords and texts need at least one item and entries must be at least 1.
Value good_description() {
  return {{"source", "payload/probe/sample.dsl"},
          {"attachments", Value::array()},
          {"entries", 1},
          {"headwords", Value::array({"кот"})},
          {"texts", Value::array({"зверь"})},
          {"resources", Value::object()}};
}

// All items are equal, so a limit on the list counts duplicates too: 256 times "h" still fits as
// headwords, 257 times does not.
Value strings(std::size_t count, std::size_t bytes = 1) {
  Value list = Value::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(std::string(bytes, 'h'));
  return list;
}

// The keys must differ, because assigning to a present key would not make the object grow: a count
// of 128 gives k0 to k127. Each value has 64 characters, the length of a SHA-256 digest in hex.
Value resources(std::size_t count) {
  Value map = Value::object();
  for (std::size_t i = 0; i < count; ++i) map["k" + std::to_string(i)] = std::string(64, '0');
  return map;
}

// One member of the good description, replaced by `value`; `fits` is the verdict check_bounds must
// then give.
struct BoundCase {
  const char* name;
  const char* key;
  Value value;
  bool fits;
};

// Pairs the last value that fits with the first that does not: entries run from 1 to 1024,
// attachments up to 32, headwords and texts from 1 to 256 items of at most 4096 bytes, resources
// up to 128. A changed limit in the library has to be changed here on both sides.
TEST(CanaryExpectationTest, BoundsOnBothSides) {
  const std::vector<BoundCase> cases = {
      {"no entries", "entries", 0, false},
      {"one entry", "entries", 1, true},
      {"1024 entries", "entries", 1024, true},
      {"1025 entries", "entries", 1025, false},
      {"32 attachments", "attachments", strings(32), true},
      {"33 attachments", "attachments", strings(33), false},
      {"no headwords", "headwords", Value::array(), false},
      {"256 headwords", "headwords", strings(256), true},
      {"257 headwords", "headwords", strings(257), false},
      {"no texts", "texts", Value::array(), false},
      {"256 texts", "texts", strings(256), true},
      {"257 texts", "texts", strings(257), false},
      {"128 resources", "resources", resources(128), true},
      {"129 resources", "resources", resources(129), false},
      {"headword of 4096 bytes", "headwords", strings(1, 4096), true},
      {"headword of 4097 bytes", "headwords", strings(1, 4097), false},
      {"text of 4096 bytes", "texts", strings(1, 4096), true},
      {"text of 4097 bytes", "texts", strings(1, 4097), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value description = good_description();
    // The key is already present, so this replaces its value and leaves the other five valid.
    description[c.key] = c.value;
    auto expectation = CanaryExpectation::parse(description.dump());
    // Parsing must succeed even with 0 entries or 257 headwords: parse judges the shape of the
    // description and leaves the limits to check_bounds.
    ASSERT_TRUE(expectation) << expectation.error();
    auto checked = expectation->check_bounds();
    expect_verdict(checked, c.fits, kBounds);
  }
}

TEST(CanaryExpectationTest, OnlyOneObjectWithAllSixKeysReads) {
  // The first case cuts the opening brace off this text with substr(1) and puts a new beginning in
  // front, so entries occurs twice with the same value. Even a harmless repetition is refused, at
  // the top level as well as inside resources.
  const std::string good = good_description().dump();
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"repeated key", R"({"entries":1,)" + good.substr(1)},
      {"repeated resource key",
       R"({"source":"payload/probe/a","attachments":[],"entries":1,"headwords":["a"],"texts":["b"],)"
       R"("resources":{"k":"x","k":"y"}})"},
      {"missing key",
       R"({"source":"payload/probe/a","attachments":[],"entries":1,"headwords":["a"],"texts":["b"]})"},
      {"array form", R"(["payload/probe/a",[],1,["a"],["b"],{}])"},
      {"second value", good + " {}"},
      {"negative entries", R"({"source":"payload/probe/a","attachments":[],"entries":-1,)"
                           R"("headwords":["a"],"texts":["b"],"resources":{}})"},
  };
  for (const auto& [name, text] : refused) {
    SCOPED_TRACE(name);
    auto parsed = CanaryExpectation::parse(text);
    ASSERT_FALSE(parsed);
    // Unreadable text has a code of its own, so callers can tell it from worker_canary_failed,
    // which bounds and paths give.
    EXPECT_EQ(parsed.error().code, "invalid_data");
  }
  // The tolerant side of reading: an unknown member is skipped, and white space after the object
  // does not count as a second value, unlike the extra {} above.
  Value extra = good_description();
  extra["comment"] = "ignored";
  auto parsed = CanaryExpectation::parse(extra.dump() + " \n");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->source, "payload/probe/sample.dsl");
  EXPECT_EQ(parsed->headwords, std::vector<std::string>{"кот"});
}

// Each pair is a path and its executable flag. Size and digest are the same for all files, so only
// the path and the flag can tell the cases apart.
ModuleManifestV1 manifest_declaring(const std::vector<std::pair<std::string, bool>>& files) {
  ModuleManifestV1 manifest = vorlane_module_runtime::testing::bare_manifest();
  for (const auto& [path, executable] : files) {
    manifest.files.push_back(ModuleFile{path, 1, std::string(64, '0'), executable});
  }
  return manifest;
}

// Being declared is necessary but not enough. The dotted paths are declared word for word and
// still refused: payload/probe/../a.dsl begins with the right folder, yet leads to payload/a.dsl.
// An executable is refused even in the right place, and attachments must be declared just as the
// source must.
TEST(CanaryExpectationTest, SamplesMustBeDeclaredDataFilesUnderTheProbeFolder) {
  struct PathCase {
    const char* name;
    std::string source;
    std::vector<std::pair<std::string, bool>> declared;
    std::vector<std::string> attachments;
    bool accepted;
  };
  const std::vector<PathCase> cases = {
      {"declared sample", "payload/probe/a.dsl", {{"payload/probe/a.dsl", false}}, {}, true},
      {"declared executable", "payload/probe/a.dsl", {{"payload/probe/a.dsl", true}}, {}, false},
      {"not declared", "payload/probe/a.dsl", {}, {}, false},
      {"directly in payload", "payload/a.dsl", {{"payload/a.dsl", false}}, {}, false},
      {"two dots", "payload/probe/../a.dsl", {{"payload/probe/../a.dsl", false}}, {}, false},
      {"one dot", "payload/probe/./a.dsl", {{"payload/probe/./a.dsl", false}}, {}, false},
      {"trailing dots", "payload/probe/x/..", {{"payload/probe/x/..", false}}, {}, false},
      {"declared attachment",
       "payload/probe/a.dsl",
       {{"payload/probe/a.dsl", false}, {"payload/probe/b.ann", false}},
       {"payload/probe/b.ann"},
       true},
      {"undeclared attachment",
       "payload/probe/a.dsl",
       {{"payload/probe/a.dsl", false}},
       {"payload/probe/b.ann"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The paths are set after parsing, so check_paths sees them exactly as the case gives them,
    // and parse has no say in the verdict.
    auto expectation = *CanaryExpectation::parse(good_description().dump());
    expectation.source = c.source;
    expectation.attachments = c.attachments;
    auto checked = expectation.check_paths(manifest_declaring(c.declared));
    expect_verdict(checked, c.accepted, kPaths);
  }
}

// Raw headwords and parsed headwords are separate arguments, so that a test can supply a word
// through one of them alone. A parsed headword gets the same text in its first two fields; a zone
// gets only its text.
vorlane_model::entry::ImportedEntry article(std::vector<std::string> raw,
                                            std::vector<std::string> headwords,
                                            std::vector<std::string> zones, std::string html) {
  vorlane_model::entry::ImportedEntry entry;
  entry.raw_headwords = std::move(raw);
  for (auto& text : headwords) entry.headwords.push_back({text, text, {}});
  for (auto& text : zones) entry.zones.push_back({{}, text, std::nullopt});
  entry.html = std::move(html);
  return entry;
}

// Built directly, without parse or check_bounds, so a sink test depends on the sink alone.
// `wanted` maps a resource key to the digest in hex that its bytes must have.
CanaryExpectation expectation(std::uint64_t entries, std::vector<std::string> headwords,
                              std::vector<std::string> texts,
                              std::map<std::string, std::string> wanted = {}) {
  return {"payload/probe/a.dsl", {}, entries, std::move(headwords), std::move(texts),
          std::move(wanted)};
}

// The word кот comes only from raw headwords and пёс only from parsed ones, and neither is
// reported, so both sources count. зверь is found inside the longer zone text "домашний зверь".
// лает stands in the html of both articles but in no zone, so it stays missing.
TEST(CanarySinkTest, RawHeadwordsCountButTextsComeOnlyFromZones) {
  auto sink = expectation(2, {"кот", "пёс"}, {"зверь", "лает"}).sink();
  ASSERT_TRUE(sink.push(article({"кот"}, {}, {"домашний зверь"}, "<p>лает</p>")));
  ASSERT_TRUE(sink.push(article({}, {"пёс"}, {}, "<p>лает</p>")));
  // The summary agrees with the two articles pushed and with no resources, which leaves the text
  // not found as the only reason for the refusal.
  auto verdict = sink.verify({2, 0, 0});
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().code, "worker_canary_failed");
  EXPECT_EQ(verdict.error().message, "Worker не воспроизвёл эталонные статьи и ресурсы");
  EXPECT_EQ(verdict.error().details["missing_headwords"], Value::array());
  EXPECT_EQ(verdict.error().details["missing_texts"], Value::array({"лает"}));
}

// The expectation asks for one article, yet 1024 are taken: a push is not measured against the
// expected count, only against the sink's own limit, which the 1025th exceeds.
TEST(CanarySinkTest, TheArticleAfterTheLimitFailsWhateverTheExpectationSays) {
  auto sink = expectation(1, {"a"}, {"b"}).sink();
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(sink.push(article({"a"}, {}, {}, "")));
  auto over = sink.push(article({"a"}, {}, {}, ""));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Canary превысил лимит");

  // A new sink, because the first has used up its articles. 0x800000 bytes are 8 MiB, the largest
  // html taken here; one byte more is refused with the same message as too many articles.
  auto html_sink = expectation(1, {"a"}, {"b"}).sink();
  EXPECT_TRUE(html_sink.push(article({"a"}, {}, {}, std::string(0x800000, 'x'))));
  auto big = html_sink.push(article({"a"}, {}, {}, std::string(0x800001, 'x')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "Canary превысил лимит");
}

// The sink takes a resource as a key and the path of a file, so these tests need real files; the
// folder lives as long as the test does.
class CanaryResourceTest : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = folder_.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  vorlane_testing::TestFolder folder_;
};

// The first file under the key has the wrong bytes and the second the expected ones. Verification
// succeeds, so the later delivery replaces the earlier, and two deliveries of one key make one
// resource.
TEST_F(CanaryResourceTest, AKeyTwiceCountsOnceAndTheSummaryMustSaySo) {
  const std::string bytes = "picture";
  auto sink =
      expectation(1, {"a"}, {"b"}, {{"\\a.png", vorlane_model::crypto::sha256_hex(bytes)}}).sink();
  ASSERT_TRUE(sink.push(article({"a"}, {}, {"b"}, "")));
  ASSERT_TRUE(sink.resource({"\\a.png", file("first", "other")}));
  ASSERT_TRUE(sink.resource({"\\a.png", file("second", bytes)}));
  EXPECT_TRUE(sink.verify({1, 1, 0}));
  // Verifying does not use up the sink: the same contents are judged again, and only the summary's
  // resource count, 2 instead of 1, turns the verdict.
  auto two = sink.verify({1, 2, 0});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().details["summary_resources"], 2);
}

TEST_F(CanaryResourceTest, ResourceCountAndSizeAreBounded) {
  auto sink = expectation(1, {"a"}, {"b"}).sink();
  const auto small = file("small", "x");
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(sink.resource({"k" + std::to_string(i), small}));
  // k0 has been delivered before, but with 128 resources already taken a repeated key is no
  // exception to the limit.
  auto many = sink.resource({"k0", small});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message, "Слишком много ресурсов canary");

  auto sized = expectation(1, {"a"}, {"b"}).sink();
  EXPECT_TRUE(sized.resource({"fits", file("fits", std::string(0x800000, 'r'))}));
  auto big = sized.resource({"big", file("big", std::string(0x800001, 'r'))});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code, "worker_canary_failed");
  EXPECT_EQ(big.error().message, "Ресурс canary слишком велик");
  // A file that cannot be found keeps the file system's own code instead of becoming
  // worker_canary_failed.
  auto gone = sized.resource({"gone", folder_.path() / "missing"});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "file_not_found");
}

// Three things are wrong at once: headword z never came, the summary claims 2 articles where 1 was
// pushed, and the digest of the sound is not "00". One refusal has to report them all together.
TEST_F(CanaryResourceTest, FailedVerificationListsAllEightMembers) {
  const std::string bytes = "sound";
  auto sink = expectation(1, {"a", "z"}, {"b"}, {{"\\s.wav", "00"}}).sink();
  ASSERT_TRUE(sink.push(article({"a"}, {}, {"b"}, "")));
  ASSERT_TRUE(sink.resource({"\\s.wav", file("s", bytes)}));
  auto verdict = sink.verify({2, 1, 0});
  ASSERT_FALSE(verdict);
  // Compared as a whole, so members without a fault must be there too, such as the empty
  // missing_texts, and a new member in the report needs a line here.
  const Value expected = {
      {"entries", 1},
      {"expected_entries", 1},
      {"summary_entries", 2},
      {"summary_resources", 1},
      {"missing_headwords", Value::array({"z"})},
      {"missing_texts", Value::array()},
      {"resources", Value::object({{"\\s.wav", vorlane_model::crypto::sha256_hex(bytes)}})},
      {"expected_resources", Value::object({{"\\s.wav", "00"}})}};
  EXPECT_EQ(verdict.error().details, expected);
  EXPECT_EQ(verdict.error().details.size(), 8U);
}

}  // namespace
}  // namespace vorlane_module_runtime::probe
