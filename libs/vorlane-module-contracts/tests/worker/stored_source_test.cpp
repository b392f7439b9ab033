/*
 * Pins the JSON form and the error texts of the codecs that carry an import's selected paths and
 * its file fingerprints. Values go through `serialize`, are compared as exact compact text and
 * come back through `deserialize` as equal values. Tables of hand-written JSON then fix which
 * other forms are read and which message a refused one gives. Writing has one path form, tagged
 * base64, while reading also takes plain strings and positional arrays. The tests share no state,
 * so their order does not matter.
 */
#include "vorlane_module_contracts/worker/stored_source.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::import {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

using vorlane_model::import::SourceFingerprint;
using vorlane_model::import::SourceSelection;
using vorlane_model::json::compact_text;
using vorlane_model::json::Value;

TEST(StoredSourceTest, SelectionRoundTripsInNativeForm) {
  SourceSelection selection;
  // The bytes e4 ee ea are not valid UTF-8, so a plain JSON string could not hold this name;
  // base64 of the raw bytes keeps it intact.
  selection.main = "/in/\xe4\xee\xea.dsl";
  selection.attachments = {"/in/z.ann", "/in/a.css"};
  selection.scratch_dir = "/scratch";
  auto value = source_codec::serialize(selection);
  ASSERT_TRUE(value.has_value());
  // The attachments stay in the given order, z before a, and an unset `archive_member` leaves no
  // key at all.
  EXPECT_EQ(compact_text(*value),
            R"({"attachments":[{"encoding":"unix_bytes","value":"L2luL3ouYW5u"},)"
            R"({"encoding":"unix_bytes","value":"L2luL2EuY3Nz"}],)"
            R"("main":{"encoding":"unix_bytes","value":"L2luL+Tu6i5kc2w="},)"
            R"("scratch_dir":{"encoding":"unix_bytes","value":"L3NjcmF0Y2g="}})");
  auto back = source_codec::deserialize(*value);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, selection);

  selection.archive_member = "inner.dsl";
  auto with_member = source_codec::deserialize(*source_codec::serialize(selection));
  ASSERT_TRUE(with_member.has_value());
  EXPECT_EQ(*with_member, selection);
  // No selection is written as JSON null, the counterpart of the "null" case read below.
  EXPECT_EQ(*source_codec::serialize(std::nullopt), Value(nullptr));
}

TEST(StoredSourceTest, SourceReading) {
  const std::string native_a = R"({"encoding":"unix_bytes","value":"L2E="})";
  // In array form the last element, `archive_member`, may be left out: three elements read, two do
  // not, though the message speaks of 4. A tagged path must carry this platform's encoding and
  // padded base64, so "L2E=" reads as "/a" but "L2E" is refused. A plain path may not contain a
  // NUL.
  const struct {
    std::string json;
    std::string_view error;
  } cases[] = {
      {"null", kReads},
      {R"({"main":"/plain","attachments":[],"scratch_dir":"/s"})", kReads},
      {R"({"main":)" + native_a +
           R"(,"attachments":[],"scratch_dir":"/s","archive_member":null,"x":1})",
       kReads},
      {R"(["/m",[],"/s"])", kReads},
      {R"(["/m",[],"/s","member"])", kReads},
      {R"(["/m",[]])", "invalid length 2, expected struct StoredSource with 4 elements"},
      {"{}", "missing field `main`"},
      {R"({"main":"/m","attachments":null,"scratch_dir":"/s"})",
       "invalid type: null, expected a sequence"},
      {R"({"main":{"encoding":{"unix_bytes":{}},"value":""},"attachments":[],"scratch_dir":"/s"})",
       "data did not match any variant of untagged enum StoredPath"},
      {R"({"main":"/m","attachments":[],"scratch_dir":"/s","archive_member":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"main":{"encoding":"windows_utf16","value":"L2E="},"attachments":[],"scratch_dir":"/s"})",
       "invalid_native_path: Нативный путь повреждён или принадлежит другой платформе"},
      {R"({"main":"/m","attachments":[{"encoding":"unix_bytes","value":"L2E"}],"scratch_dir":"/s"})",
       "invalid_native_path: Нативный путь повреждён или принадлежит другой платформе"},
      {R"({"main":"/m","attachments":[],"scratch_dir":"/s\u0000x"})",
       "invalid_native_path: Нативный путь повреждён или принадлежит другой платформе"},
      {"7", "invalid type: integer `7`, expected struct StoredSource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    expect_verdict(source_codec::deserialize(Value::parse(c.json)), c.error, c.json);
  }
  auto plain = source_codec::deserialize(
      Value::parse(R"({"main":"/old/путь","attachments":[],"scratch_dir":"/s"})"));
  // Two levels are checked because a successful read may still hold no selection, as "null" does.
  ASSERT_TRUE(plain.has_value() && plain->has_value());
  EXPECT_EQ((*plain)->main.native(), "/old/путь");
  // A path read as a plain string is written back tagged, so its readable text no longer appears
  // in the output.
  EXPECT_EQ(compact_text(*source_codec::serialize(*plain)).find("\"/old"), std::string::npos);
}

TEST(StoredSourceTest, Fingerprints) {
  const std::vector<SourceFingerprint> fingerprints = {{"/b\xff", "ab", 12}, {"/a", "cd", 0}};
  auto value = fingerprints_codec::serialize(fingerprints);
  ASSERT_TRUE(value.has_value());
  // The digest "cd" and the size 0 pass through as given: the codec does not demand a full-length
  // SHA-256.
  EXPECT_EQ(compact_text((*value)[1]),
            R"({"bytes":0,"path":{"encoding":"unix_bytes","value":"L2E="},"sha256":"cd"})");
  auto back = fingerprints_codec::deserialize(*value);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(vorlane_model::import::same_fingerprints(*back, fingerprints));

  // Sizes cover the whole u64 range, so 18446744073709551615 (2^64 - 1) reads, while "12", 12.5
  // and -1 are refused rather than converted. Unlike a selection, the list may not be null, and an
  // array entry needs all three elements.
  const struct {
    std::string json;
    std::string_view error;
  } cases[] = {
      {"[]", kReads},
      {R"([["/p","ab",18446744073709551615]])", kReads},
      {"null", "invalid type: null, expected a sequence"},
      {R"([{"path":"/p","sha256":"ab","bytes":"12"}])",
       R"(invalid type: string "12", expected u64)"},
      {R"([{"path":"/p","sha256":"ab","bytes":12.5}])",
       "invalid type: floating point `12.5`, expected u64"},
      {R"([{"path":"/p","sha256":"ab","bytes":-1}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"path":"/p","sha256":7,"bytes":1}])", "invalid type: integer `7`, expected a string"},
      {R"([{"path":"/p","bytes":1}])", "missing field `sha256`"},
      {R"([["/p","ab"]])", "invalid length 2, expected struct Fingerprint with 3 elements"},
      {R"([{"path":{"encoding":"windows_utf16","value":""},"sha256":"ab","bytes":1}])",
       "invalid_native_path: Нативный путь повреждён или принадлежит другой платформе"},
  };
  for (const auto& c : cases) {
    // Names the JSON of the current case in a failure message, since all cases share the same
    // check.
    SCOPED_TRACE(c.json);
    expect_verdict(fingerprints_codec::deserialize(Value::parse(c.json)), c.error, c.json);
  }
}

}  // namespace
}  // namespace vorlane_module_contracts::import
