/*
 * Checks the records exchanged for a dictionary export and the tests applied to its two result
 * files. The grant and the result are taken through their JSON form in both directions, and then
 * the rules on result names, on the first bytes of a file and on the style sheet key are tried one
 * by one. kMdx and kMdd are the JSON form of valid file references and serve as building blocks
 * for the reader's cases.
 */
#include "vorlane_module_contracts/worker/export_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlane_testing/reader_verdict.hpp"

namespace vorlane_module_contracts::export_ {
namespace {

using vorlane_testing::expect_verdict;
using vorlane_testing::kNotJson;
using vorlane_testing::kReads;

using vorlane_model::json::compact_text;
using vorlane_model::json::from_value;
using vorlane_model::json::to_value;
using vorlane_model::json::Value;
using wire::OutboxRefV1;

// The ordinal is a string, not a number, and ResultNames relies on its exact spelling.
const std::string kMdx =
    R"({"path":"dictionary.mdx","bytes":9,"sha256":"aa","ordinal":"1","type":"mdx"})";
const std::string kMdd =
    R"({"path":"dictionary.mdd","bytes":9,"sha256":"bb","ordinal":"2","type":"mdd"})";

TEST(ExportRecordsTest, GrantBodyCarriesAllFiveMembersSorted) {
  const ExportGrantV1 grant{*wire::NativePathV1::from_path("/p"), "dict", "v1", "c0",
                            *wire::NativePathV1::from_path("/o")};
  // Paths travel as base64 of their raw bytes: "/p" is 2F 70, which gives "L3A=", and "/o" is 2F
  // 6F, which gives "L28=". The keys are sorted, so output comes before package although the grant
  // is built the other way round.
  EXPECT_EQ(compact_text(to_value(grant)),
            R"({"content_sha256":"c0","dictionary_id":"dict","dictionary_version":"v1",)"
            R"("output":{"encoding":"unix_bytes","value":"L28="},)"
            R"("package":{"encoding":"unix_bytes","value":"L3A="}})");
}

// The worker's side: the grant it reads and the result it sends back.
TEST(ExportRecordsTest, GrantAndResultCrossTheWireBothWays) {
  const ExportGrantV1 grant{*wire::NativePathV1::from_path("/p"), "dict", "v1", "c0",
                            *wire::NativePathV1::from_path("/o")};
  auto read_grant = from_value<ExportGrantV1>(to_value(grant));
  ASSERT_TRUE(read_grant);
  EXPECT_EQ(*read_grant, grant);
  EXPECT_FALSE(from_value<ExportGrantV1>(Value::parse(R"({"dictionary_id":"dict"})")));
  const ExportResultV1 result{{"dictionary.mdx", 9, "aa", "1", "mdx"},
                              {"dictionary.mdd", 9, "bb", "2", "mdd"}};
  auto read_result = from_value<ExportResultV1>(to_value(result));
  ASSERT_TRUE(read_result);
  EXPECT_EQ(*read_result, result);
}

TEST(ExportRecordsTest, ResultReader) {
  // In an object the two members may come in either order and the unknown x is skipped. An array
  // has no names, so its order decides: mdx first, then mdd.
  const struct {
    std::string body;
    std::string_view error;
  } cases[] = {
      {R"({"mdd":)" + kMdd + R"(,"x":1,"mdx":)" + kMdx + "}", kReads},
      {"[" + kMdx + "," + kMdd + "]", kReads},
      {R"({"mdx":)" + kMdx + "}", "missing field `mdd`"},
      {R"({"mdx":"dictionary.mdx","mdd":)" + kMdd + "}",
       R"(invalid type: string "dictionary.mdx", expected struct OutboxRefV1)"},
      {"[" + kMdx + "]", "invalid length 1, expected struct ExportResultV1 with 2 elements"},
      {"null", "invalid type: null, expected struct ExportResultV1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto result = from_value<ExportResultV1>(Value::parse(c.body));
    expect_verdict(result, c.error, c.body);
  }
  // A repeated member can only be seen in text.
  EXPECT_FALSE(vorlane_model::json::from_text<ExportResultV1>(R"({"mdx":)" + kMdx + R"(,"mdx":)" +
                                                              kMdx + R"(,"mdd":)" + kMdd + "}")
                   .has_value());
}

TEST(ExportRecordsTest, ResultNames) {
  const OutboxRefV1 mdx{"dictionary.mdx", 9, "aa", "1", "mdx"};
  EXPECT_TRUE(check_result_name(mdx, MdictFile::mdx).has_value());
  // Each reference differs from the good one in a single field. Nothing is normalised: "01" does
  // not count as "1", and capitals are refused in both the type and the path.
  for (OutboxRefV1 bad : {OutboxRefV1{"dictionary.mdx", 9, "aa", "01", "mdx"},
                          OutboxRefV1{"dictionary.mdx", 9, "aa", "1", "MDX"},
                          OutboxRefV1{"Dictionary.mdx", 9, "aa", "1", "mdx"}}) {
    auto checked = check_result_name(bad, MdictFile::mdx);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code, "export_result_invalid");
  }
  // The same reference that passes as mdx must fail when the other file of the pair is expected.
  EXPECT_FALSE(check_result_name(mdx, MdictFile::mdd).has_value());
}

// Builds the start of a file: the length in four bytes, highest first, then each ASCII character
// as two bytes with the zero second, as in UTF-16LE. The length is only a claim and need not match
// the bytes that follow.
std::vector<std::uint8_t> head(std::uint32_t length, std::string_view prefix) {
  std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  for (char c : prefix) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

TEST(ExportRecordsTest, MdictHeader) {
  // "<Dictionary " has 12 characters and takes 24 bytes, the smallest length accepted for mdx;
  // "<Library_Data " has 14 and needs 28. With L = 24, L + 8 is 32, so a size of 33 passes and 32
  // does not. In the last row L + 8 is 4294967302, above the size, but in 32 bits it would wrap to
  // 6 and look small enough, so the sum needs a wider type.
  const struct {
    std::vector<std::uint8_t> head;
    std::uint64_t size;
    MdictFile file;
    bool accepted;
  } cases[] = {
      {head(24, "<Dictionary "), 33, MdictFile::mdx, true},
      {head(24, "<Dictionary "), 32, MdictFile::mdx, false},   // L + 8 must stay below the size
      {head(22, "<Dictionary "), 100, MdictFile::mdx, false},  // shorter than the prefix
      {head(25, "<Dictionary "), 100, MdictFile::mdx, false},  // odd
      {head(40, "<dictionary "), 100, MdictFile::mdx, false},
      {head(28, "<Library_Data "), 37, MdictFile::mdd, true},
      {head(26, "<Library_Data "), 100, MdictFile::mdd, false},
      {head(28, "<Dictionary "), 100, MdictFile::mdd, false},
      {head(0xFFFFFFFE, "<Dictionary "), 0xFFFFFFFFull, MdictFile::mdx, false},
  };
  for (const auto& c : cases) {
    auto checked = check_mdict_header(c.head, c.size, c.file);
    ASSERT_EQ(checked.has_value(), c.accepted);
    // All refusals share one code and one message, whichever rule failed.
    if (!checked) {
      EXPECT_EQ(checked.error().code, "export_result_invalid");
      EXPECT_EQ(checked.error().message, "Экспортёр не подготовил пару MDX/MDD");
    }
  }
}

// The worker leaves a package's own sheet out by this test and the host
// looks for the one it stored by it: ASCII letters in any case, nothing else.
TEST(ExportRecordsTest, StyleSheetKey) {
  EXPECT_TRUE(is_style_sheet_key("\\converter.css"));
  EXPECT_TRUE(is_style_sheet_key("\\Converter.CSS"));
  // The leading backslash is part of the key: it may not be missing, and a forward slash does not
  // replace it.
  EXPECT_FALSE(is_style_sheet_key("converter.css"));
  EXPECT_FALSE(is_style_sheet_key("\\converter.css2"));
  EXPECT_FALSE(is_style_sheet_key("\\converter.cs"));
  EXPECT_FALSE(is_style_sheet_key("/converter.css"));
  EXPECT_FALSE(is_style_sheet_key("\\\xD0\xA1onverter.css"));  // Cyrillic С
}

}  // namespace
}  // namespace vorlane_module_contracts::export_
