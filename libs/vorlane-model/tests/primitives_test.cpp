/*
 * Checks the small building blocks that have exact right answers: SHA-256, hex, base64, UUIDs,
 * random text, UTF-8 validation, white space and markup escaping. The expected values are mostly
 * fixed tables, and the codecs are also run in both directions. Random output has no fixed answer,
 * so those tests check its form and that no value repeats. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_model/id/random_text.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/markup_escape.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/text/white_space.hpp"

namespace vorlane_model {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(crypto::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, StreamingInUnevenChunksMatchesOneShot) {
  const std::string million(1'000'000, 'a');
  crypto::Sha256 hasher;
  // 65,537 is one more than a multiple of the 64-byte block, so each update starts one byte
  // further into a block than the one before. Fifteen full pieces cover 983,055 bytes, and substr
  // cuts the last one to 16,945.
  for (std::size_t at = 0; at < million.size(); at += 65'537) {
    hasher.update(std::string_view(million).substr(at, 65'537));
  }
  EXPECT_EQ(hasher.finish_hex(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths on both sides of each padding boundary, of the bytes
// (31 i + 7) mod 256; the digests are sha256sum's.
TEST(Sha256Test, PaddingBoundariesMatchAnotherImplementation) {
  // SHA-256 padding adds at least nine bytes: one marker byte and an eight-byte length. 55 + 9 =
  // 64 still fits one block, while 56 spills into a second; 119 and 120 repeat this for the second
  // and third block.
  const std::pair<std::size_t, const char*> cases[] = {
      {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
      {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
      {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
      {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
      {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
      {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
      {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
      {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
      {1000, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
  };
  for (const auto& [size, digest] : cases) {
    std::string bytes(size, '\0');
    // The bytes run 7, 38, 69 and so on, wrapping from 255 at i = 8 to 30 at i = 9. Neighbouring
    // bytes differ, so a piece that is dropped or fed out of place changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((31 * i + 7) % 256);
    EXPECT_EQ(crypto::sha256_hex(bytes), digest) << size;
    // Fed a byte, then pieces of 63: every split of a block.
    crypto::Sha256 hasher;
    hasher.update(std::string_view(bytes).substr(0, 1));
    // 1 + 63 fills the first block exactly. After that the bytes left over in the block go 63, 62,
    // 61 and so on, so the longer inputs meet many different fill levels.
    for (std::size_t at = 1; at < size; at += 63)
      hasher.update(std::string_view(bytes).substr(at, 63));
    EXPECT_EQ(hasher.finish_hex(), digest) << size;
  }
}

TEST(HexTest, LowerCaseOnlyAndExactLength) {
  // The zero byte shows that leading zeros are kept: each byte gives exactly two digits.
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(encoding::to_hex_lower(bytes), "00ab7f");
  // The second argument counts characters, not bytes: three bytes make six digits.
  EXPECT_TRUE(encoding::is_hex_lower("00ab7f", 6));
  EXPECT_FALSE(encoding::is_hex_lower("00AB7F", 6));
  EXPECT_FALSE(encoding::is_hex_lower("00ab7", 6));
  EXPECT_FALSE(encoding::is_hex_lower("00ab7g", 6));
}

TEST(Base64Test, EncodesRfcVectorsAndDecodesThemBack) {
  // The last row passes its length because the zero byte inside would otherwise end the string
  // early. Its encoding uses both + and /, the two letters in which the URL-safe alphabet differs.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\xfb", 4), "//4A+w=="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encoding::base64_encode(plain), encoded);
    auto decoded = encoding::base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
}

TEST(Base64Test, RefusesEverythingButTheCanonicalPaddedForm) {
  // In a padded group the spare low bits have to be zero, so that one byte string has one
  // encoding. For "f" the second letter is g (32, binary 100000); h (33, 100001) would carry the
  // same byte with a spare bit set. In the same way Zm8= reads and Zm9= does not.
  const char* refused[] = {
      "Zg",        // pad missing
      "Zg=",       // pad incomplete
      "Zg===",     // surplus pad
      "Z===",      // one data character in the last group
      "Zh==",      // trailing bits set
      "Zm9=",      // trailing bits set
      "Zg==Zm9v",  // data after a pad
      "=Zm9",      // pad first
      "Zm9v====",  // a group of pads only
      "Zm9v\n",    // line break
      " Zm9v",     // blank
      "Zm 9v",     // blank inside
      "-_8A",      // URL-safe letters
      "Zm9*",      // outside the alphabet
      "Zm9vYg=a",  // data after a pad inside the last group
  };
  for (const char* text : refused) EXPECT_FALSE(encoding::base64_decode(text)) << text;
}

TEST(UuidTest, NewIdsAreRandomVersion4InLowerCaseHyphenatedText) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string text = id::new_uuid_v4_text();
    EXPECT_TRUE(id::is_uuid_v4_text(text)) << text;
    // Parsing and writing again gives the same text, so an issued id is already in the form that
    // to_string produces.
    EXPECT_EQ(id::Uuid::parse(text)->to_string(), text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidTest, BatchedIdsAreDistinctVersion4AcrossRefills) {
  id::UuidV4Batch batch;
  std::set<std::string> seen;
  // This asks for two batches' worth and three more, so an id handed out again after a refill
  // would leave the set smaller than count.
  const std::size_t count = 2 * id::UuidV4Batch::kBatch + 3;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = batch.next_text();
    EXPECT_TRUE(id::is_uuid_v4_text(text)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), count);
}

TEST(RandomTextTest, LettersAndDigitsOfTheAskedCount) {
  std::string letters = id::random_letters_and_digits();
  // Six is the length when no count is given.
  ASSERT_EQ(letters.size(), 6u);
  // The cast is needed because isalnum is undefined for negative char values.
  for (char c : letters) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << letters;
  // Two draws could in theory be equal; at 32 characters the chance is negligible, which it would
  // not be for very short texts.
  EXPECT_NE(id::random_letters_and_digits(32), id::random_letters_and_digits(32));
}

TEST(UuidTest, ParseFormsTable) {
  struct Case {
    const char* text;
    bool strict;
    bool any_form;
  } cases[] = {
      {"123e4567-e89b-42d3-a456-426614174000", true, true},
      {"123E4567-E89B-42D3-A456-426614174000", false, true},
      {"123e4567e89b42d3a456426614174000", false, true},
      {"{123e4567-e89b-42d3-a456-426614174000}", false, true},
      {"urn:uuid:123e4567-e89b-42d3-a456-426614174000", false, true},
      {"123e4567-e89b-42d3-a456-42661417400", false, false},    // one digit short
      {"123e4567-e89b-42d3-a456-4266141740000", false, false},  // one digit more
      {"123e4567e-89b-42d3-a456-426614174000", false, false},   // hyphen misplaced
      {"123e4567-e89b-42d3-a456-42661417400g", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // parse takes only the lower-case hyphenated form. parse_any_form also takes upper case,
    // missing hyphens, braces and the urn prefix, but neither forgives a wrong digit count, a
    // misplaced hyphen or a letter beyond f.
    EXPECT_EQ(id::Uuid::parse(c.text).has_value(), c.strict) << c.text;
    EXPECT_EQ(id::Uuid::parse_any_form(c.text).has_value(), c.any_form) << c.text;
  }
  // The form of the input is not remembered: upper case without hyphens comes out as lower case
  // with them.
  EXPECT_EQ(id::Uuid::parse_any_form("123E4567E89B42D3A456426614174000")->to_string(),
            "123e4567-e89b-42d3-a456-426614174000");
  // Version 1 text parses but is not what this program issues.
  EXPECT_FALSE(id::is_uuid_v4_text("123e4567-e89b-12d3-a456-426614174000"));
  // The first digit of the fourth group holds the variant, which has to be 8, 9, a or b (binary
  // 10xx). Here it is c, binary 1100, although the version digit is 4.
  EXPECT_FALSE(id::is_uuid_v4_text("123e4567-e89b-42d3-c456-426614174000"));  // variant
}

// The overlong and out-of-range rows sit next to the limits of the second byte. E0 9F BF would
// decode to U+07FF, which fits two bytes, and F0 8F BF BF to U+FFFF, which fits three. The last
// row passes length 1 because a plain "\0" literal would become an empty string and repeat the
// first row.
TEST(Utf8Test, WellFormednessTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"Ж€𝄞", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xEF\xBB\xBF", true},       // U+FEFF is a character like any other
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},          // lone continuation
      {"\xC3", false},          // cut off
      {"a\xE2\x82", false},     // cut off
      {"\xE2\x28\xA1", false},  // bad continuation
      {std::string("\0", 1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace vorlane_model

namespace vorlane_model::text {
namespace {

TEST(WhiteSpaceTest, CollapsedRunsBecomeOneBlankAndTheEndsGo) {
  EXPECT_EQ(collapse_white_space(""), "");
  EXPECT_EQ(collapse_white_space(" \t\n "), "");
  // A mixed run of blank, tab, CR and LF counts as one run, so it leaves a single blank and not
  // one for each character.
  EXPECT_EQ(collapse_white_space("  a \t\r\n b  "), "a b");
  EXPECT_EQ(collapse_white_space("a\u00A0\u3000b\u2028c"), "a b c");
  EXPECT_EQ(collapse_white_space("ёж\u200Bкот"), "ёж\u200Bкот");  // no White_Space
}

TEST(MarkupEscapeTest, TheFourMarkupCharactersBecomeEntities) {
  // The text already in out is markup and has to survive: only the appended text is escaped. The
  // apostrophe is left as it is. The ampersand must not be escaped after the other characters, or
  // &lt; would turn into &amp;lt;.
  std::string out = "<b>";
  append_escaped_markup(out, "a & \"b\" <c> 'd' ёж");
  EXPECT_EQ(out, "<b>a &amp; &quot;b&quot; &lt;c&gt; 'd' ёж");
}

}  // namespace
}  // namespace vorlane_model::text
