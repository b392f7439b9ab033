/*
 * Checks that text labels, terminated strings, decoding and key normalization give exact results
 * on good input and exact errors on bad input. Label lookup yields a TextEncoding, which then
 * splits raw buffers at terminators and decodes bytes to UTF-8, so the tests follow the order in
 * which a reader would use it. Most tests are tables of rows run in a loop, with a trace naming
 * the row that failed. Decoding is strict: malformed bytes give an error instead of a replacement
 * character. Each successful decode is also held against max_decoded_len, the bound a caller can
 * use to size its output.
 */
#include "quillet/format/common/encoding.hpp"

#include <gtest/gtest.h>

#include "quillet/core/normalize.hpp"
#include "quillet_test_support.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace {

using quillet::core::normalize::KeyNormalizer;
using quillet::error::Kind;
using quillet::format::common::encoding::TextEncoding;
using quillet_test::expect_error;
using Value = TextEncoding::Value;

// Takes int values so that rows can mix hex literals above 0x7F with character literals without a
// cast in each element.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(TextEncodingLabels, Table) {
  struct Case {
    std::optional<std::string> label;
    std::optional<Value> value;
    std::string refusal;
  };
  // Matching ignores case and trims surrounding white space, including the ideographic space
  // U+3000. An absent label means UTF-8, GB2312 widens to Gbk, and UTF-16 without a byte order
  // means little-endian. Latin-1 is recognised only to be refused with its own message, while an
  // unknown name gets the general one.
  const Case cases[] = {
      {std::nullopt, Value::Utf8, ""},
      {" UTF-8\u3000", Value::Utf8, ""},
      {"utf8", Value::Utf8, ""},
      {"GB2312", Value::Gbk, ""},
      {"gbk", Value::Gbk, ""},
      {"GB18030", Value::Gb18030, ""},
      {"BIG5", Value::Big5, ""},
      {"UTF-16", Value::Utf16Le, ""},
      {"utf-16le", Value::Utf16Le, ""},
      {"Latin1", std::nullopt, "ISO8859-1 text encoding (MDict byte semantics unresolved)"},
      {"ISO-8859-1", std::nullopt, "ISO8859-1 text encoding (MDict byte semantics unresolved)"},
      {"UTF-32", std::nullopt, "text encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.value_or("(absent)"));
    // Absent and empty labels are different inputs, so the optional is carried through. The view
    // points into the row, which outlives the call.
    std::optional<std::string_view> label;
    if (c.label) label = *c.label;
    auto found = TextEncoding::from_label(label);
    if (c.value) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->value, *c.value);
    } else {
      expect_error(found, Kind::Unsupported, c.refusal);
    }
  }
}

TEST(TextEncodingSplit, TerminatorsAndBounds) {
  TextEncoding utf16{Value::Utf16Le};
  // The zero bytes at offsets 1 and 2 straddle two code units, so the search must step by whole
  // units. The terminator is the pair at 2 and 3, which leaves 2 bytes of text and a next offset
  // of 4, just past the terminator.
  auto buffer = bytes({0x41, 0x00, 0x00, 0x00});
  auto split = utf16.split_terminated(buffer, 0, "k");
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(split->first.size(), 2u);
  EXPECT_EQ(split->second, 4u);
  // Here the only adjacent zeros are misaligned and the last unit is cut in half, so no terminator
  // exists.
  auto odd = bytes({0x41, 0x00, 0x00});
  expect_error(utf16.split_terminated(odd, 0, "k"), Kind::Malformed,
               "missing UTF-16 terminator for k");
  TextEncoding utf8{Value::Utf8};
  auto plain = bytes({'a', 'b', 0, 'c'});
  auto first = utf8.split_terminated(plain, 0, "k");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->second, 3u);
  // Offset 3 leaves an unterminated "c" and offset 4, equal to the size, leaves an empty tail;
  // both lack a terminator. Only offset 5, beyond the buffer, is an offset error.
  expect_error(utf8.split_terminated(plain, 3, "k"), Kind::Malformed, "missing terminator for k");
  expect_error(utf8.split_terminated(plain, 4, "k"), Kind::Malformed, "missing terminator for k");
  expect_error(utf8.split_terminated(plain, 5, "k"), Kind::Malformed,
               "terminated string offset overflow");
}

TEST(TextEncodingDecode, StrictInEveryEncoding) {
  struct Case {
    Value encoding;
    std::vector<std::uint8_t> input;
    std::optional<std::string> text;  // absent: InvalidText
    std::string label;
  };
  // The bytes 3D D8 00 DE are the units D83D DE00, a surrogate pair: 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. A lone surrogate or an odd byte count is refused. Decoding does not stop at a
  // NUL, so that row's expected string needs an explicit length of 2.
  const Case cases[] = {
      {Value::Utf8, bytes({0xC3, 0xA9}), "é", "utf-8"},
      {Value::Utf8, bytes({0xC3}), std::nullopt, "utf-8"},
      {Value::Utf16Le, bytes({0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600", "utf-16le"},
      {Value::Utf16Le, bytes({0x00, 0xD8}), std::nullopt, "utf-16le"},
      {Value::Utf16Le, bytes({0x41}), std::nullopt, "utf-16le"},
      {Value::Utf16Le, bytes({0x41, 0x00, 0x00, 0x00}), std::string("A\0", 2), "utf-16le"},
      {Value::Gbk, bytes({0xD6, 0xD0, 0xCE, 0xC4}), "中文", "gbk"},
      {Value::Gb18030, bytes({0x81, 0x30, 0x81, 0x30}), "\u0080", "gb18030"},
      {Value::Gb18030, bytes({0x81}), std::nullopt, "gb18030"},
      {Value::Big5, bytes({0xA4, 0xA4, 0xA4, 0xE5}), "中文", "big5"},
      {Value::Big5, bytes({0xFF, 0xFF}), std::nullopt, "big5"},
  };
  for (const Case& c : cases) {
    TextEncoding encoding{c.encoding};
    SCOPED_TRACE(std::string(encoding.label()));
    auto decoded = encoding.decode(c.input, "what");
    if (c.text) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *c.text);
      auto bound = encoding.max_decoded_len(c.input.size());
      ASSERT_TRUE(bound);
      EXPECT_LE(decoded->size(), *bound);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind, Kind::InvalidText);
      EXPECT_EQ(decoded.error().text, "what");
      EXPECT_EQ(decoded.error().encoding, c.label);
    }
  }
  // The bound is computed with overflow checks, because a wrapped result would be a small number
  // that looks usable. UTF-16 reports this with its own message.
  expect_error(TextEncoding{Value::Utf16Le}.max_decoded_len(~std::uint64_t{0}), Kind::Malformed,
               "UTF-16 decoded length overflow");
  expect_error(TextEncoding{Value::Big5}.max_decoded_len(~std::uint64_t{0}), Kind::Malformed,
               "decoded text length overflow");
}

// Rows of the WHATWG Encoding Standard's gb18030 and Big5 indexes and of its
// decoders' rules, written out here; the web's "gbk" shares the gb18030
// decoder.
TEST(TextEncodingDecode, LegacyRowsOfTheWebStandard) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::optional<std::u32string> text;  // absent: InvalidText
  };
  // Four-byte rows sit on range edges. For 90 30 81 30 the linear index is 15 * 12600 = 189000,
  // which maps to U+10000; E3 32 9A 35 is 1048575 further on, giving U+10FFFF, so the next
  // sequence must fail. Likewise 84 31 A4 39 reaches U+FFFF and its successor falls in a gap.
  const Case gb18030[] = {
      {bytes({0x80}), U"\u20AC"},
      {bytes({0xA3, 0xA0}), U"\u3000"},
      {bytes({0xA1, 0xA1}), U"\u3000"},
      {bytes({0xA2, 0xE3}), U"\u20AC"},
      {bytes({0x81, 0x40}), U"\u4E02"},
      {bytes({0xA8, 0xBF}), U"\u01F9"},
      {bytes({0xFE, 0x50}), U"\u2E81"},
      {bytes({0xFE, 0xFE}), U"\uE4C5"},
      {bytes({0x41, 0xD6, 0xD0, 0x80}), U"A\u4E2D\u20AC"},
      {bytes({0x81, 0x30, 0x81, 0x30}), U"\u0080"},
      {bytes({0x81, 0x35, 0xF4, 0x37}), U"\uE7C7"},
      {bytes({0x84, 0x31, 0xA4, 0x39}), U"\uFFFF"},
      {bytes({0x90, 0x30, 0x81, 0x30}), U"\U00010000"},
      {bytes({0xE3, 0x32, 0x9A, 0x35}), U"\U0010FFFF"},
      {bytes({0x84, 0x31, 0xA5, 0x30}), std::nullopt},
      {bytes({0xE3, 0x32, 0x9A, 0x36}), std::nullopt},
      {bytes({0xFF}), std::nullopt},
      {bytes({0x81}), std::nullopt},
      {bytes({0x81, 0x30, 0x81}), std::nullopt},
      {bytes({0x81, 0x30, 0x7F, 0x30}), std::nullopt},
      {bytes({0x81, 0x7F}), std::nullopt},
      {bytes({0xA1, 0xFF}), std::nullopt},
  };
  // Expected text is a string because some pairs decode to two code points: 88 62 becomes U+00CA
  // U+0304, four UTF-8 bytes from two input bytes.
  const Case big5[] = {
      {bytes({0x88, 0x62}), U"\u00CA\u0304"}, {bytes({0x88, 0x64}), U"\u00CA\u030C"},
      {bytes({0x88, 0xA3}), U"\u00EA\u0304"}, {bytes({0x88, 0xA5}), U"\u00EA\u030C"},
      {bytes({0x87, 0x40}), U"\u43F0"},       {bytes({0x87, 0x45}), U"\U00027267"},
      {bytes({0x88, 0x40}), U"\u31C0"},       {bytes({0xA1, 0x40}), U"\u3000"},
      {bytes({0xA3, 0xE1}), U"\u20AC"},       {bytes({0xC6, 0xA1}), U"\u2460"},
      {bytes({0xC8, 0x7A}), U"\U000200CC"},   {bytes({0xF9, 0xFE}), U"\uFFED"},
      {bytes({0xFE, 0xFE}), U"\u79D4"},       {bytes({0x61, 0xA4, 0xA4, 0x62}), U"a\u4E2Db"},
      {bytes({0x81, 0x40}), std::nullopt},    {bytes({0x88, 0x63}), U"\u1EBE"},
      {bytes({0xC8, 0xF4}), std::nullopt},    {bytes({0x80}), std::nullopt},
      {bytes({0xFF}), std::nullopt},          {bytes({0xA4}), std::nullopt},
      {bytes({0xA1, 0x7F}), std::nullopt},    {bytes({0xA1, 0xA0}), std::nullopt},
  };
  auto run = [](Value value, std::span<const Case> cases) {
    TextEncoding encoding{value};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encoding.label()) + " " + ::testing::PrintToString(c.input));
      auto decoded = encoding.decode(c.input, "what");
      if (!c.text) {
        if (decoded) {
          // A failed row is recorded and skipped. A fatal assertion here would return from the
          // lambda and leave the remaining rows untested.
          ADD_FAILURE() << "decoded to " << *decoded;
          continue;
        }
        EXPECT_EQ(decoded.error().kind, Kind::InvalidText);
        EXPECT_EQ(decoded.error().encoding, encoding.label());
        continue;
      }
      if (!decoded) {
        ADD_FAILURE() << decoded.error();
        continue;
      }
      std::string expected;
      for (char32_t c32 : *c.text) vorlane_model::text::append_utf8(expected, c32);
      EXPECT_EQ(*decoded, expected);
      EXPECT_LE(decoded->size(), *encoding.max_decoded_len(c.input.size()));
    }
  };
  run(Value::Gb18030, gb18030);
  // Four-byte sequences must therefore decode under Gbk too, not just under Gb18030.
  run(Value::Gbk, gb18030);
  run(Value::Big5, big5);
}

TEST(KeyNormalizer, Table) {
  struct Case {
    KeyNormalizer flags;
    std::string key;
    std::string normalized;
  };
  // The first flag keeps case, the second strips punctuation and spaces, and the third treats the
  // key as a resource path: leading separators of either kind are dropped and the rest become
  // backslashes. Without the third flag "/Path" keeps its slash. Lowercasing covers non-ASCII
  // letters and can lengthen a key: "İ" is 2 bytes, its result 3.
  const Case cases[] = {
      {{false, false, true}, "/Images/A.PNG", "images\\a.png"},
      {{false, true, true}, "/Images/A.PNG", "imagesapng"},
      {{false, false, true}, "\\\\/x/y", "x\\y"},
      {{true, false, true}, "/Images/A.PNG", "Images\\A.PNG"},
      {{false, true, false}, "Hello, World!", "helloworld"},
      {{false, false, false}, "ÉCOLE", "école"},
      {{false, false, false}, "İ", "i\u0307"},
      {{true, true, false}, "Hello, World!", "HelloWorld"},
      {{false, false, false}, "/Path", "/path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto normalized = c.flags.normalize(c.key);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(*normalized, c.normalized);
    // The predicted length must be exact, in bytes of the result and not of the key.
    EXPECT_EQ(*c.flags.normalized_len(c.key), c.normalized.size());
  }
}

}  // namespace
