// Source encodings, each row the same card in bytes written out by hand or
// by the test's own UTF-16 conversion.
#include <gtest/gtest.h>

#include <string>

#include "dsl_fixture.hpp"

namespace vorlane_dsl {
namespace {

using testing::import_bytes;
using testing::utf16;
using vorlane_model::import::EncodingChoice;

// The CRLF ends matter: the expected headword and zone have no carriage return, so one left on a
// line would fail the comparison.
constexpr std::string_view kCard = "кот\r\n\tкошка\r\n";

// The default headword and zone are those of kCard, so a row that encodes another card must give
// both itself.
struct EncodingRow {
  const char* name;
  std::string bytes;
  EncodingChoice choice;
  std::string label;  // the source encoding reported
  std::string headword = "кот";
  std::string zone = "кошка";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const EncodingRow& row, std::ostream* out) {
  *out << row.name;
}

// The static vector is built on the first call, when the suite below is registered. The KOI8-R row
// shows that a given choice is obeyed: its first bytes CB CF D4 are "кот" in KOI8-R but "ЛПФ" in
// windows-1251. In the last row the label must be the given "UTF-16", although the same bytes are
// reported as UTF-16LE when no choice is made.
const std::vector<EncodingRow>& rows() {
  static const std::vector<EncodingRow> all = {
      {"Utf16LeWithMark", "\xFF\xFE" + utf16(kCard, true), {}, "UTF-16LE"},
      {"Utf16LeWithoutMark", utf16(kCard, true), {}, "UTF-16LE"},
      {"Utf16BeWithMark", "\xFE\xFF" + utf16(kCard, false), {}, "UTF-16BE"},
      {"Utf16BeWithoutMark", utf16(kCard, false), {}, "UTF-16BE"},
      {"Utf16LeCyrillicWithoutMark",
       utf16("кошка\n\tдомашнее животное\n", true),
       {},
       "UTF-16LE",
       "кошка",
       "домашнее животное"},
      {"Utf16BeCyrillicWithoutMark",
       utf16("кошка\n\tдомашнее животное\n", false),
       {},
       "UTF-16BE",
       "кошка",
       "домашнее животное"},
      {"Utf8WithMark", "\xEF\xBB\xBF" + std::string(kCard), {}, "UTF-8"},
      {"Utf8", std::string(kCard), {}, "UTF-8"},
      // windows-1251 by default: к о т, к о ш к а.
      {"SingleByteCyrillic", "\xEA\xEE\xF2\n\t\xEA\xEE\xF8\xEA\xE0\n", {}, "windows-1251"},
      {"CodePageHeader",
       "#CODE_PAGE \"Latin\"\ncaf\xE9\n\t\xE0 la\n",
       {},
       "windows-1252",
       "café",
       "à la"},
      {"GivenEncoding", "\xCB\xCF\xD4\n\t\xCB\xCF\xDB\xCB\xC1\n", EncodingChoice::manual("KOI8-R"),
       "KOI8-R"},
      {"GivenOverDetection", "\xFF\xFE" + utf16(kCard, true), EncodingChoice::manual("UTF-16"),
       "UTF-16"},
  };
  return all;
}

class DslEncodingTest : public ::testing::TestWithParam<EncodingRow> {};

// A row with an empty choice leaves the encoding to detection. The text and the reported label are
// compared separately, since a right reading under a wrong label would still be a failure.
TEST_P(DslEncodingTest, ReadsTheCard) {
  const auto& row = GetParam();
  auto imported = import_bytes(row.bytes, "d.dsl", row.choice);
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  // The sizes are asserted before indexing, so a card that was misread into none or several ends
  // the test here.
  ASSERT_EQ(imported.output.entries.size(), 1U);
  const auto& entry = imported.output.entries[0];
  ASSERT_EQ(entry.headwords.size(), 1U);
  EXPECT_EQ(entry.headwords[0].text, row.headword);
  ASSERT_EQ(entry.zones.size(), 1U);
  EXPECT_EQ(entry.zones[0].text, row.zone);
  ASSERT_EQ(imported.output.metadata_seen.size(), 1U);
  EXPECT_EQ(imported.output.metadata_seen[0].source_encoding, row.label);
}

// The row name becomes part of the test name, so it must be unique and hold letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, DslEncodingTest, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DslEncodingRefusalTest, AnUnknownEncodingIsRefused) {
  // An empty label given by hand is refused as unknown too; it does not fall back to detection.
  // Its message then ends right after the colon and blank.
  for (const std::string label : {"no-such-encoding", ""}) {
    auto imported = import_bytes(std::string(kCard), "d.dsl", EncodingChoice::manual(label));
    ASSERT_FALSE(imported.counts) << label;
    EXPECT_EQ(imported.counts.error().code, "invalid_encoding");
    EXPECT_EQ(imported.counts.error().message, "Неизвестная кодировка: " + label);
  }
}

TEST(DslEncodingRefusalTest, TheAnnotationIsReadInItsOwnEncoding) {
  vorlane_testing::TestFolder folder;
  testing::write_bytes(folder / "d.dsl", "\xFF\xFE" + utf16(kCard, true));
  // The dictionary is UTF-16LE and the annotation UTF-8, each with its own mark, so reusing the
  // dictionary's encoding would garble the description. The two leading blanks and the line end
  // must be trimmed.
  testing::write_bytes(folder / "d.ann", "\xEF\xBB\xBF  Словарь о котах.\r\n");
  auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.metadata_seen.size(), 1U);
  EXPECT_EQ(imported.output.metadata_seen[0].description, "Словарь о котах.");
}

}  // namespace
}  // namespace vorlane_dsl
