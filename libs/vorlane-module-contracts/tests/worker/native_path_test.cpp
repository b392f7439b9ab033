/*
 * Checks how a file path travels as a JSON record of an encoding tag and base64 text, and what is
 * refused on the way. Refusal has two stages: reading judges the JSON shape and the encoding name,
 * while decoding judges the base64 text and the platform tag. A record can therefore read well and
 * still fail to decode. The second half puts stored paths, which may also be plain JSON strings,
 * through the same two stages.
 */
#include "vorlane_module_contracts/worker/native_path.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vorlane_module_contracts/worker/stored_path.hpp"

namespace vorlane_module_contracts::wire {
namespace {

using vorlane_model::json::from_text;
using vorlane_model::json::from_value;
using vorlane_model::json::to_compact;
using vorlane_model::json::to_pretty;
using vorlane_model::json::Value;

// The result is dereferenced without a check, so pass only bytes that from_path accepts.
NativePathV1 encoded(const std::string& bytes) {
  return *NativePathV1::from_path(bytes);
}

TEST(NativePathTest, RoundTripsPathBytesUnchanged) {
  // Normalising would shorten "relative/./../x" and "/trailing/", and a text conversion would
  // alter the non-UTF-8 bytes, so the exact comparison below catches either.
  const std::string paths[] = {
      "/Users/\xcf\xf0\xe8\xec\xe5\xf0/\xe4\xee\xea.dsl",  // cp1251, not UTF-8
      "/tmp/\xff\xfe\x80",
      "",
      "relative/./../x",
      "/trailing/",
      "/Библиотека/словарь.dsl",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const auto record = encoded(path);
    auto back = from_text<NativePathV1>(to_compact(record));
    ASSERT_TRUE(back.has_value());
    auto decoded = back->to_path();
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->native(), path);
  }
}

TEST(NativePathTest, CompactAndPrettyFormsAreExact) {
  // Five bytes, 2F 61 2F 62 3F: the first three give "L2Ev", the last two give "Yj8" and one "="
  // of padding.
  const auto record = encoded("/a/b?");
  EXPECT_EQ(to_compact(record), R"({"encoding":"unix_bytes","value":"L2EvYj8="})");
  // 24 one-bits make four sextets of 63, which pins the alphabet whose last character is "/" and
  // shows that JSON output leaves the slash unescaped.
  EXPECT_EQ(to_compact(encoded("\xff\xff\xff")), R"({"encoding":"unix_bytes","value":"////"})");
  EXPECT_EQ(to_compact(encoded("")), R"({"encoding":"unix_bytes","value":""})");
  EXPECT_EQ(to_pretty(record), "{\n  \"encoding\": \"unix_bytes\",\n  \"value\": \"L2EvYj8=\"\n}");
}

TEST(NativePathTest, ToPathRefusesAllButStrictBase64WithoutZeroBytes) {
  struct Case {
    std::string value;
    bool accepted;
  };
  // "YWI=" is "ab". "YWJ=" and "YR==" differ from valid text only in leftover bits that must be
  // zero, and "YQBi" is well-formed base64 but decodes to 61 00 62, which holds a zero byte.
  const Case cases[] = {
      {"YWI=", true},    {"YWI", false},  {"YWI==", false}, {"YW I=", false},
      {"YWI=\n", false}, {"YW-=", false}, {"YW_=", false},  {"YWJ=", false},
      {"YQ==", true},    {"YR==", false}, {"Y===", false},  {"YQ==YQ==", false},
      {"=YWI", false},   {"YWJj", true},  {"", true},       {"YQBi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Building the record directly bypasses from_path, which is how malformed text gets as far as
    // to_path.
    auto path = NativePathV1{PathEncoding::unix_bytes, c.value}.to_path();
    EXPECT_EQ(path.has_value(), c.accepted);
    if (!path) {
      EXPECT_EQ(path.error().code, "invalid_native_path");
      EXPECT_EQ(path.error().message, "Нативный путь повреждён или принадлежит другой платформе");
    }
  }
  // The same value is accepted above as unix_bytes, so the tag alone causes this refusal.
  auto windows = NativePathV1{PathEncoding::windows_utf16, "YWI="}.to_path();
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error().code, "invalid_native_path");
}

TEST(NativePathTest, ReaderForms) {
  struct Case {
    std::string text;
    bool accepted;
    // Expected result when the same text is first parsed into a value and read from there.
    bool buffered_accepted;
  };
  // The two readings part on repeated keys, which only the text reading sees, and on a number as
  // the encoding, which only the buffered reading takes. There 0 and 1 are valid indexes and 2 is
  // out of range.
  const Case cases[] = {
      {R"({"encoding":"unix_bytes","value":"YQ=="})", true, true},
      {R"({"value":"YQ==","encoding":"unix_bytes"})", true, true},
      {R"({"x":{"deep":[1]},"encoding":"unix_bytes","value":"YQ=="})", true, true},
      {R"({"encoding":"windows_utf16","value":"anything at all"})", true, true},
      {R"({"encoding":"unix_bytes","value":"not base64 at all"})", true, true},
      {R"({"encoding":{"unix_bytes":null},"value":"YQ=="})", true, true},
      {R"({"encoding":{"unix_bytes":1},"value":"YQ=="})", false, false},
      {R"({"encoding":{"unix_bytes":{}},"value":"YQ=="})", false, false},
      {R"({"encoding":{"unix_bytes":1,"unix_bytes":null},"value":"YQ=="})", false, true},
      {R"({"encoding":{"unix_bytes":null,"x":null},"value":"YQ=="})", false, false},
      {R"({"encoding":"UNIX_BYTES","value":"YQ=="})", false, false},
      {R"({"encoding":"unix_bytes","value":"YQ==","value":"YQ=="})", false, true},
      {R"({"encoding":"unix_bytes","encoding":"unix_bytes","value":"YQ=="})", false, true},
      {R"({"encoding":"unix_bytes","value":5})", false, false},
      {R"({"encoding":"unix_bytes"})", false, false},
      {R"({"value":"YQ=="})", false, false},
      {R"({})", false, false},
      {R"(["unix_bytes","YQ=="])", true, true},
      {R"([0,"YQ=="])", false, true},
      {R"([1,"YQ=="])", false, true},
      {R"([2,"YQ=="])", false, false},
      {R"(["unix_bytes"])", false, false},
      {R"(["unix_bytes","YQ==",1])", false, false},
      {R"("YQ==")", false, false},
      {R"(null)", false, false},
      {R"(7)", false, false},
      {R"({"encoding":"unix_bytes","value":"YQ=="} x)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(from_text<NativePathV1>(c.text).has_value(), c.accepted);
    auto document = vorlane_model::json::parse_document(c.text);
    // Text that does not parse has no buffered form, so its buffered_accepted goes unchecked.
    if (!document) continue;
    // As a buffered value, repeated keys are no longer visible.
    const auto value = document->value();
    const bool buffered = vorlane_model::json::Codec<NativePathV1>::read(
                              vorlane_model::json::Node(value, nullptr, true))
                              .has_value();
    EXPECT_EQ(buffered, c.buffered_accepted);
  }
}

}  // namespace
}  // namespace vorlane_module_contracts::wire

namespace vorlane_module_contracts::import {
namespace {

using vorlane_model::json::from_value;
using vorlane_model::json::to_value;
using vorlane_model::json::Value;

TEST(StoredPathTest, ReadsNativeOrPlainAndAlwaysWritesNative) {
  struct Case {
    std::string json;
    // "!read" stands for a failed reading; any other "!" value is the error code expected from
    // decoding.
    std::string path;  // decoded path; "!" + code when refused on reading or decoding
  };
  // A plain string is taken literally even when it happens to be valid base64, as "L2EvYj8=" is.
  // The index form [0,...] works because these cases are read from a parsed value.
  const Case cases[] = {
      {R"("/plain/путь")", "/plain/путь"},
      {R"("L2EvYj8=")", "L2EvYj8="},
      {R"({"encoding":"unix_bytes","value":"L2EvYj8="})", "/a/b?"},
      {R"([0,"L2EvYj8="])", "/a/b?"},
      {R"({"encoding":"windows_utf16","value":"x"})", "!invalid_native_path"},
      {R"({"encoding":"unix_bytes","value":"L2EvYj8"})", "!invalid_native_path"},
      {R"("a\u0000b")", "!invalid_native_path"},
      {R"({"encoding":"mac_roman","value":"YQ=="})", "!read"},
      {R"({})", "!read"},
      {R"(12)", "!read"},
      {R"(null)", "!read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto stored = from_value<StoredPath>(Value::parse(c.json));
    if (c.path == "!read") {
      ASSERT_FALSE(stored.has_value());
      EXPECT_EQ(stored.error().message,
                "data did not match any variant of untagged enum StoredPath");
      // There is nothing to decode after a failed reading.
      continue;
    }
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    // Decoding consumes the stored value, so it must not be used after this call.
    auto path = StoredPath::decode(std::move(*stored));
    if (c.path.starts_with('!')) {
      ASSERT_FALSE(path.has_value());
      EXPECT_EQ(path.error().code, c.path.substr(1));
    } else {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(path->native(), c.path);
    }
  }
  // A plain path comes out in the object form too: bytes 2F 78 encode as "L3g=".
  EXPECT_EQ(to_value(*StoredPath::encode("/x")),
            Value::parse(R"({"encoding":"unix_bytes","value":"L3g="})"));
}

}  // namespace
}  // namespace vorlane_module_contracts::import
