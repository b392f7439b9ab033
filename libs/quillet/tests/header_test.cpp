/*
 * Checks how the header at the start of a dictionary file is framed, parsed and limited. Most
 * tests build a section in memory with section_for and pass it through parse, which supplies a
 * large budget and lenient defaults; the last one writes real files, because it concerns checks
 * made against the file's size. Tables cover element syntax first and attribute values second,
 * with an empty error text marking an accepted row. Error texts are matched exactly, so a row also
 * fixes which check reports the fault.
 */
#include "quillet/format/common/header.hpp"

#include <gtest/gtest.h>

#include "quillet/format/common/crypto.hpp"
#include "quillet_test_support.hpp"

namespace {

using quillet::error::Kind;
using quillet::format::common::header::parse_header_bytes_with_limits;
using quillet::types::FileKind;
using quillet_test::expect_error;
using quillet_test::expect_sized_error;

// Builds a 4-byte length, the UTF-16LE text and a 4-byte Adler-32 sum, so the result is 8 bytes
// longer than the encoded text. The length counts encoded bytes, not characters.
std::vector<std::uint8_t> section_for(const std::string& xml, bool good_checksum = true) {
  std::string text = quillet_testing::encode_text(quillet_testing::KeyText::Utf16Le, xml);
  std::vector<std::uint8_t> out;
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  // The length is written most significant byte first: 0x1234 becomes 00 00 12 34. The checksum
  // below uses the opposite order.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  // The sum covers the encoded text only, not the length field.
  std::uint32_t sum = quillet::format::common::crypto::adler32(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Flipping the lowest bit guarantees a wrong sum that differs from the right one by a known
  // amount.
  if (!good_checksum) sum ^= 1;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  return out;
}

// Checksum verification is off by default, so the syntax and value tables do not depend on it.
quillet::Result<quillet::format::common::descriptors::HeaderParse> parse(
    const std::string& xml, FileKind kind = FileKind::Mdx, std::uint64_t attributes = 4096,
    bool verify = false, bool good_checksum = true) {
  auto budget = quillet::limits::MemoryBudget::create(1 << 30);
  return parse_header_bytes_with_limits(section_for(xml, good_checksum), kind, 0x1000000,
                                        attributes, verify, budget);
}

TEST(Header, ReadsARecognisedElement) {
  auto parsed = parse(R"(<Dictionary GeneratedByEngineVersion="2.0" Encoding="UTF-8" Title="T"/>)");
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& header = parsed->header;
  EXPECT_EQ(header.tag, "Dictionary");
  EXPECT_EQ(header.attributes.size(), 3u);
  EXPECT_EQ(header.required_engine_version, "2.0");
  EXPECT_EQ(header.encrypted, 0);
  EXPECT_FALSE(header.key_case_sensitive);
  EXPECT_FALSE(header.strip_key);
  EXPECT_EQ(header.title, "T");
  // The end offset includes the length field and the checksum. Rebuilding the section from the
  // parsed text gives the same size only if that text was kept in full.
  EXPECT_EQ(parsed->header_end, section_for(header.xml).size());

  // With no attribute to say otherwise, a resource file's keys default to case-sensitive, the
  // opposite of the dictionary above.
  auto library = parse(R"(<Library_Data GeneratedByEngineVersion="2.0"/>)", FileKind::Mdd);
  ASSERT_TRUE(library) << library.error();
  EXPECT_TRUE(library->header.key_case_sensitive);
}

TEST(Header, ElementSyntaxTable) {
  struct Case {
    std::string xml;
    std::string error;  // empty: accepted
  };
  const std::string g = R"( GeneratedByEngineVersion="2.0")";
  // A start tag with no closing tag is enough, and NULs or white space around the element are
  // ignored; those rows need explicit lengths because of the NULs. The name must directly follow
  // "<". Angle brackets inside quotes do not end the tag. Repeating a name in the same spelling is
  // refused even when the values agree.
  const Case cases[] = {
      {"<Dictionary" + g + ">", ""},
      {"<Dictionary" + g + "></Dictionary> \r\n", ""},
      {std::string("\0\0 \n", 4) + "<Dictionary" + g + std::string("/>\n\0\0", 5), ""},
      {"<Dictionary" + g + "></Other>", "mismatched top-level header closing tag"},
      {"<Dictionary" + g + "></Dictionary x", "malformed top-level header closing tag"},
      {"<Dictionary" + g + "></Dictionary>x", "trailing content after top-level header element"},
      {"<Dictionary" + g + ">text</Dictionary>",
       "content inside top-level header element is not supported"},
      {"<Dictionary" + g + "/>x", "trailing content after top-level header tag"},
      {"Dictionary" + g + "/>", "header xml must start with '<'"},
      {"<", "empty top-level header tag"},
      {"< x/>", "empty top-level header tag"},
      {"<Dictionary" + g, "unterminated header xml tag"},
      {"<Dictionary" + g + " ", "unterminated header xml tag"},
      {"<Dictionary" + g + "/ >", "invalid self-closing header tag"},
      {"<Dictionary" + g + " =\"1\"/>", "empty header XML attribute name"},
      {"<Dictionary" + g + " Title=\"a\" Title=\"a\"/>", "duplicate exact header XML attribute"},
      {"<Dictionary" + g + " Title \"a\"/>", "expected '=' in header xml attribute"},
      {"<Dictionary" + g + " Title=a/>", "expected quoted header xml attribute"},
      {"<Dictionary" + g + " Title=\"a/>", "unterminated header xml attribute value"},
      {"<Dictionary" + g + " Title='a \"<>\"'/>", ""},
      {"<Library_Data" + g + "/>", "unexpected top-level header tag"},
      {"<Dictionary Title=\"x\"/>", "missing GeneratedByEngineVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // The kind defaults to Mdx, which is why the Library_Data row is refused.
    auto parsed = parse(c.xml);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      expect_error(parsed, Kind::Malformed, c.error);
    }
  }
}

TEST(Header, AttributeValueTable) {
  struct Case {
    std::string attributes;
    std::string error;
  };
  // Names that differ only in case are aliases and may coexist if their parsed values agree: "1"
  // and "yes" both mean 1 for Encrypted. The value 4 is a readable number with an unknown bit,
  // whereas 256 is already malformed. StripKey ignores case but not spaces. Entity names are
  // case-sensitive, and numeric ones must be real characters: D800 is a surrogate, and 1114112 is
  // 0x110000, one past the last code point.
  const Case cases[] = {
      {R"(Title="a" title="a")", ""},
      {R"(Title="a" title="b")", "conflicting aliases for header attribute Title"},
      {R"(Encrypted="YES")", ""},
      {R"(Encrypted="+3")", ""},
      {R"(Encrypted="4")", "header attribute Encrypted contains unknown bits 0x04"},
      {R"(Encrypted="256")", "header attribute Encrypted is malformed"},
      {R"(Encrypted="")", "header attribute Encrypted is malformed"},
      {R"(Encrypted="-1")", "header attribute Encrypted is malformed"},
      {R"(Encrypted="1" encrypted="yes")", ""},
      {R"(Encrypted="1" encrypted="2")", "conflicting aliases for header attribute Encrypted"},
      {R"(StripKey="yes")", ""},
      {R"(StripKey=" Yes")", "header attribute StripKey must be Yes or No"},
      {R"(StripKey="")", "header attribute StripKey must be Yes or No"},
      {R"(Description="&nbsp;")", "unsupported xml entity"},
      {R"(Description="&LT;")", "unsupported xml entity"},
      {R"(Description="&#xD800;")", "invalid hex xml codepoint"},
      {R"(Description="&#x;")", "invalid hex xml entity"},
      {R"(Description="&#1114112;")", "invalid decimal xml codepoint"},
      {R"(Description="&#12a;")", "invalid decimal xml entity"},
      {R"(Description="a & b")", "unterminated XML entity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The version attribute is supplied for every row, since its absence is an error in itself.
    auto parsed = parse(R"(<Dictionary GeneratedByEngineVersion="2.0" )" + c.attributes + "/>");
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      expect_error(parsed, Kind::Malformed, c.error);
    }
  }
}

TEST(Header, RecognisedValues) {
  auto parsed =
      parse(R"(<Dictionary GeneratedByEngineVersion="2.0" Encrypted="2" StripKey="yes" Title="" )"
            R"(Description="a &lt;b&gt; &#x41;&#66;&amp;&quot;&apos;"/>)");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->header.encrypted, 2);
  EXPECT_TRUE(parsed->header.strip_key);
  // An empty title is reported as absent, yet the attribute still counts among the five stored.
  EXPECT_FALSE(parsed->header.title);
  EXPECT_EQ(parsed->header.attributes.size(), 5u);
  EXPECT_EQ(parsed->header.description, "a <b> AB&\"'");
  auto yes = parse(R"(<Dictionary GeneratedByEngineVersion="2.0" Encrypted="YES"/>)");
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->header.encrypted, 1);
}

TEST(Header, AttributeCountLimitBothSides) {
  // The version attribute counts too, making three. The limit is inclusive: 3 passes, and 2
  // reports 3 against 2.
  const std::string xml = R"(<Dictionary GeneratedByEngineVersion="2.0" A="1" B="2"/>)";
  EXPECT_TRUE(parse(xml, FileKind::Mdx, 3));
  expect_sized_error(parse(xml, FileKind::Mdx, 2), Kind::LimitExceeded, "header_attributes", 3, 2);
}

TEST(Header, ChecksumOnlyWhenAsked) {
  const std::string xml = R"(<Dictionary GeneratedByEngineVersion="2.0"/>)";
  EXPECT_TRUE(parse(xml, FileKind::Mdx, 4096, false, false));
  auto checked = parse(xml, FileKind::Mdx, 4096, true, false);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, Kind::ChecksumMismatch);
  EXPECT_EQ(checked.error().text, "header xml");
  // The stored and computed sums must differ in just the flipped bit. This holds whichever is
  // reported first, but would fail if one were read in the wrong byte order.
  EXPECT_EQ(checked.error().first ^ 1, checked.error().second);
}

TEST(Header, LengthFieldChecksBeforeTheFile) {
  quillet_test::Files files;
  auto open = [&](const std::string& bytes) {
    return quillet::core::MdictFile::open(files.write(bytes), FileKind::Mdx, {});
  };
  // Plenty of bytes follow, so the odd length is the only fault to report.
  expect_error(open(std::string("\0\0\0\1", 4) + std::string(100, 'x')), Kind::Malformed,
               "header XML length is not UTF-16LE aligned");
  // A length of 32 needs 4 + 32 + 4 = 40 bytes, and the file has 7.
  expect_sized_error(open(std::string("\0\0\0\x20", 4) + "abc"), Kind::Truncated, "header section",
                     40, 7);
  expect_sized_error(open(std::string("\0\0", 2)), Kind::Truncated, "header length", 4, 2);
  quillet::types::OpenOptions small;
  // The same short file now breaks the limit as well, and the limit must be reported first: a
  // declared length is judged before the file is asked for that much data.
  small.limits.header_xml_bytes = 30;
  auto limited = quillet::core::MdictFile::open(files.write(std::string("\0\0\0\x20", 4) + "abc"),
                                                FileKind::Mdx, small);
  expect_sized_error(limited, Kind::LimitExceeded, "header_xml_bytes", 32, 30);
}

}  // namespace
