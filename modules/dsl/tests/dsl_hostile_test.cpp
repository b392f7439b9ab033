// Inputs made to break a reader: broken text, huge cards and lines,
// compressed bombs and archives that reach outside.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dsl_fixture.hpp"
#include "vorlane_dsl/gzip_source.hpp"

namespace vorlane_dsl {
namespace {

using testing::gzip_of;
using testing::import_bytes;
using testing::utf16;
using testing::write_bytes;
using testing::write_zip;

// This is U+FFFD written in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The display headwords come in order of delivery, so a comparison checks both which cards
// survived and their sequence.
std::vector<std::string> headwords_of(const testing::Imported& imported) {
  std::vector<std::string> texts;
  for (const auto& entry : imported.output.entries) texts.push_back(entry.display_headword);
  return texts;
}

TEST(DslHostileTest, NulBytesReadAsReplacementCharacters) {
  // The length of 9 is needed: without it the string would end at the first zero byte and hold
  // just "a".
  auto imported = import_bytes(std::string("a\0b\n\tc\0d\n", 9));
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  EXPECT_EQ(imported.output.entries[0].headwords[0].text, "a" + kReplacement + "b");
  EXPECT_EQ(imported.output.entries[0].zones[0].text, "c" + kReplacement + "d");
}

// The helper cannot be relied on for broken text, so the lone halves are added as raw bytes: 00 D8
// is the unit 0xD800 and 00 DC is 0xDC00 in little-endian order. Each lone half must cost one
// replacement character and leave its neighbours intact.
TEST(DslHostileTest, LoneSurrogatesReadAsReplacementCharacters) {
  // "a", a lead surrogate alone, "b"; then "x", a trail surrogate alone.
  const std::string card = "\xFF\xFE" + utf16("a", true) + std::string("\x00\xD8", 2) +
                           utf16("b\n\tx", true) + std::string("\x00\xDC", 2) + utf16("\n", true);
  auto imported = import_bytes(card);
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  EXPECT_EQ(imported.output.entries[0].headwords[0].text, "a" + kReplacement + "b");
  EXPECT_EQ(imported.output.entries[0].zones[0].text, "x" + kReplacement);
}

// Tags left open at a line end are closed there and opened again on the next line, which gives the
// empty <b><i></i></b> before "y[". The closing [/c] has nothing to close and vanishes. The
// unclosed [ref] runs to the end of its line and takes "r <<s u " as both text and target, while
// the [url] and [s] inside it leave no markup. A tag whose quote is never closed, [c "], stays as
// text.
TEST(DslHostileTest, UnbalancedTagsAreMendedAndNeverFatal) {
  auto imported =
      import_bytes("a\n\t[b][i]x\n\t[/i][/b][/c]y[\n\t[ref]r <<s [url]u [s]\n\t[c \"]q[/c]]z\n");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  EXPECT_EQ(imported.output.entries[0].html,
            "<article class=\"dsl-article\"><div class=\"dsl-headword\">a</div>"
            "<div class=\"dsl-body\"><div><b><i>x</i></b></div><div><b><i></i></b>y[</div>"
            "<div><a href=\"entry://r%20%3C%3Cs%20u%20\">r &lt;&lt;s u </a></div>"
            "<div>[c &quot;]q]z</div></div></article>");
}

TEST(DslHostileTest, ATenMegabyteCardIsADiagnosticAndTheNextCardStays) {
  const std::string card = "big\n\t" + std::string(10 * 1024 * 1024, 'x') + "\nnext\n\tok\n";
  auto imported = import_bytes(card);
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(headwords_of(imported), (std::vector<std::string>{"next"}));
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_card_too_large");
  EXPECT_EQ(imported.output.diagnostics[0].source_line, std::optional<std::uint64_t>(1));
  // The warning count must agree with the number of diagnostics delivered.
  EXPECT_EQ(imported.counts->warnings, 1U);
}

// No single line is long here: each has a tab and 63 letters, and 70,000 of them with their line
// ends make 4,550,000 bytes. The limit must therefore apply to the card's sum, and lines after the
// limit is passed must not add diagnostics of their own.
TEST(DslHostileTest, ManyLinesPastTheCardLimitAreOneDiagnostic) {
  std::string card = "many\n";
  for (int i = 0; i < 70'000; ++i) card += "\t" + std::string(63, 'y') + "\n";
  card += "after\n\tz\n";
  auto imported = import_bytes(card);
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(headwords_of(imported), (std::vector<std::string>{"after"}));
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_card_too_large");
}

// The middle piece is 1,024 bytes repeated 1,048,576 times, which is exactly 1 GiB without a line
// end. The reader has to discard the line as it arrives and still recognise the line end that
// brings the next card.
TEST(DslHostileTest, AGibibyteLineInADictzipIsSkippedWithinBoundedMemory) {
  const std::string packed =
      gzip_of({{"huge\n\t", 1}, {std::string(1024, 'y'), 1024 * 1024}, {"\nafter\n\tz\n", 1}});
  auto imported = import_bytes(packed, "d.dsl.dz");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(headwords_of(imported), (std::vector<std::string>{"after"}));
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_card_too_large");
}

// Gzip allows members to be joined end to end, so the end of the first one is not the end of the
// dictionary.
TEST(DslHostileTest, DictzipMembersFollowOneAnother) {
  const std::string packed = gzip_of({{"a\n\tb\n", 1}}) + gzip_of({{"c\n\td\n", 1}});
  auto imported = import_bytes(packed, "d.dsl.dz");
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(headwords_of(imported), (std::vector<std::string>{"a", "c"}));
}

TEST(DslHostileTest, ATruncatedDictzipIsRefused) {
  std::string packed = gzip_of({{"a\n\tb\n", 1000}});
  // Cutting the stream in half removes its trailer and part of its data. The test checks the error
  // alone and says nothing about cards read before the cut.
  packed.resize(packed.size() / 2);
  auto imported = import_bytes(packed, "d.dsl.dz");
  ASSERT_FALSE(imported.counts);
  EXPECT_EQ(imported.counts.error().code, "invalid_source");
  EXPECT_EQ(imported.counts.error().message, "Не удалось распаковать .dsl.dz");
}

// A ".dz" is read as gzip whatever its first bytes: plain text under that
// name is refused, not imported as one junk card.
TEST(DslHostileTest, ADictzipThatIsNotGzipIsRefused) {
  // The rows cover the name in capitals, an empty file, and data that starts like gzip. The last
  // two begin with gzip's first byte 0x1F, but one ends there and the other goes on with 0x8C
  // where gzip has 0x8B.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"d.dsl.dz", "a\n\tb\n"},
      {"D.DSL.DZ", "a\n\tb\n"},
      {"d.dsl.dz", ""},
      {"d.dsl.dz", std::string("\x1f", 1)},
      {"d.dsl.dz", "\x1f\x8c\x08 not gzip"},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name + ": " + bytes);
    auto imported = import_bytes(bytes, name);
    ASSERT_FALSE(imported.counts);
    EXPECT_EQ(imported.counts.error().code, "invalid_source");
    EXPECT_EQ(imported.counts.error().message, "Не удалось распаковать .dsl.dz");
    // The refusal must come before a card is delivered.
    EXPECT_TRUE(imported.output.entries.empty());
  }
  // A ".dsl" is sniffed as before: gzip inflates, text stays text.
  auto packed = import_bytes(gzip_of({{"a\n\tb\n", 1}}), "d.dsl");
  ASSERT_TRUE(packed.counts) << packed.counts.error();
  EXPECT_EQ(headwords_of(packed), (std::vector<std::string>{"a"}));
}

// The limits scaled down: what would be 32 GiB, or a ratio above 2,000.
TEST(DslHostileTest, ADictzipBombStopsAtTheLimits) {
  const std::string packed = gzip_of({{std::string(1024, '\0'), 4096}});  // 4 MiB of zeros
  for (const UnpackLimits limits :
       {UnpackLimits{1024 * 1024, 2000}, UnpackLimits{1ULL << 40, 50}}) {
    auto source = GzipSource::open(std::make_unique<MemoryByteSource>(packed), limits);
    ASSERT_TRUE(source);
    std::vector<char> buffer(65536);
    // The result lives outside the loop so that it can be examined afterwards: an error makes it
    // false, while a normal end leaves a zero count, which would fail the assertion below.
    vorlane_model::error::Result<std::size_t> read = 0;
    std::uint64_t total = 0;
    while ((read = (*source)->read(buffer)) && *read > 0) total += *read;
    ASSERT_FALSE(read) << total;
    EXPECT_EQ(read.error().code, "archive_limit");
    EXPECT_EQ(read.error().message, "Превышен допустимый размер источника или ZIP");
    // The reader may hand out bytes up to the limit before it fails, but not one beyond it.
    EXPECT_LE(total, limits.max_bytes);
  }
}

// The members do not include a dictionary; each test decides whether one goes into the archive or
// beside it.
struct ArchiveRow {
  const char* name;
  std::vector<testing::ZipMember> members;
  std::string code;
};

void PrintTo(const ArchiveRow& row, std::ostream* out) {
  *out << row.name;
}

// The two tests below share the rows, so a row added to the list is checked in both positions of
// the archive.
class DslHostileArchiveTest : public ::testing::TestWithParam<ArchiveRow> {};

// The archive that holds the dictionary is refused before anything of it is
// read.
TEST_P(DslHostileArchiveTest, HoldingTheDictionaryIsRefused) {
  const auto& row = GetParam();
  vorlane_testing::TestFolder folder;
  // The parameter is const, so the list is copied before the dictionary is added. The dictionary
  // goes last and is itself well formed, so the refusal has to come from the member before it.
  auto members = row.members;
  members.push_back({"d.dsl", "a\n\tb\n"});
  write_zip(folder / "d.dsl.files.zip", members);
  auto imported =
      testing::import_source({folder / "d.dsl.files.zip", {}, folder / "s", {}, std::nullopt});
  ASSERT_FALSE(imported.counts);
  EXPECT_EQ(imported.counts.error().code, row.code);
  // Having no entries and no resources shows that the refusal came before delivery began.
  EXPECT_TRUE(imported.output.entries.empty());
  EXPECT_TRUE(imported.output.resources.empty());
}

// The same archive as the resources beside a dictionary costs only the
// media: nothing of it is read, the cards come, and its refusal is a
// diagnostic.
TEST_P(DslHostileArchiveTest, BesideTheDictionaryIsLeftOut) {
  const auto& row = GetParam();
  vorlane_testing::TestFolder folder;
  write_bytes(folder / "d.dsl", "a\n\tb [s]x.png[/s]\n");
  write_zip(folder / "d.dsl.files.zip", row.members);
  auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  // The card asks for x.png, but with the archive left out the reference resolves to nothing, so
  // the entry lists no key for it.
  EXPECT_TRUE(imported.output.entries[0].resource_keys.empty());
  EXPECT_TRUE(imported.output.resources.empty());
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].code, "dsl_resources_unreadable");
  // The diagnostic names the archive, not the dictionary, so a user can tell which file to repair.
  EXPECT_EQ(imported.output.diagnostics[0].source_name, "d.dsl.files.zip");
  EXPECT_EQ(imported.counts->warnings, 1U);
  EXPECT_EQ(imported.counts->resources, 0U);
}

// The rows differ in what makes a name unacceptable. Backslashes count as separators, so
// img\..\..\evil.png climbs one step above the root. The name c:evil has no separator at all and
// is still refused for its drive letter. In the last row the name is ordinary, and being a
// symbolic link is the sole reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    Rows, DslHostileArchiveTest,
    ::testing::Values(
        ArchiveRow{"ParentStep", {{"../evil.png", "x"}}, "unsafe_archive_path"},
        ArchiveRow{
            "ParentStepWithBackslashes", {{"img\\..\\..\\evil.png", "x"}}, "unsafe_archive_path"},
        ArchiveRow{"AbsoluteName", {{"/etc/evil", "x"}}, "unsafe_archive_path"},
        ArchiveRow{"DriveName", {{"c:evil", "x"}}, "unsafe_archive_path"},
        ArchiveRow{"ControlCharacter", {{"a\x7F.png", "x"}}, "unsafe_archive_path"},
        ArchiveRow{"ForbiddenCharacter", {{"a|b.png", "x"}}, "unsafe_archive_path"},
        ArchiveRow{"SymbolicLink", {{"link.png", "/etc/passwd", true}}, "unsafe_archive_path"}),
    [](const auto& info) { return std::string(info.param.name); });

// A resource archive inside the archive that holds the dictionary, damaged
// or naming a parent step, is left out the same way.
TEST(DslHostileTest, AResourceArchiveInsideTheArchiveIsLeftOutWhenItCannotBeUsed) {
  const struct {
    const char* name;
    std::vector<testing::ZipMember> members;
    bool truncated;
    // This is the part of the message that follows the common prefix, and it tells apart a damaged
    // archive from one with a forbidden name.
    std::string message;
  } rows[] = {
      {"truncated", {{"p.png", "png"}}, true, "Не удалось прочитать ZIP"},
      {"parent step", {{"../p.png", "png"}}, false, "ZIP содержит недопустимые имена или ссылки"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    vorlane_testing::TestFolder folder;
    write_zip(folder / "inner.zip", row.members);
    std::string inner = testing::read_bytes(folder / "inner.zip");
    // A zip file keeps its directory at the end, so the first half alone cannot be opened as an
    // archive.
    if (row.truncated) inner.resize(inner.size() / 2);
    // The outer archive is well formed and both its own names are acceptable, so the fault lies
    // one level down and must not cost the dictionary its cards.
    write_zip(folder / "pack.zip",
              {{"d.dsl", "a\n\tb [s]p.png[/s]\n"}, {"d.dsl.files.zip", inner}});
    auto imported =
        testing::import_source({folder / "pack.zip", {}, folder / "s", {}, std::nullopt});
    ASSERT_TRUE(imported.counts) << imported.counts.error();
    ASSERT_EQ(imported.output.entries.size(), 1U);
    EXPECT_TRUE(imported.output.entries[0].resource_keys.empty());
    EXPECT_TRUE(imported.output.resources.empty());
    ASSERT_EQ(imported.output.diagnostics.size(), 1U);
    EXPECT_EQ(imported.output.diagnostics[0].message,
              "Файлы ресурсов словаря не прочитаны: " + row.message);
    EXPECT_EQ(imported.output.diagnostics[0].source_name, "d.dsl.files.zip");
  }
}

// The lowest byte goes first, as zip headers need: 0x04034b50 in four bytes gives 50 4B 03 04.
void little_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An archive of one deflated entry whose directory declares `unpacked`
// bytes for `packed` bytes of data, written byte by byte.
std::string declared_archive(const std::string& name, std::uint32_t packed,
                             std::uint32_t unpacked) {
  std::string local;
  // The local header holds the signature, version 2.0, no flags, method 8 for deflate, a zero
  // time, the date 1 January 1980 and a zero checksum. The two sizes and the length of the name
  // follow.
  little_endian(local, 0x04034b50, 4);
  for (const auto& [value, bytes] :
       {std::pair{20U, 2}, {0U, 2}, {8U, 2}, {0U, 2}, {0x21U, 2}, {0U, 4}}) {
    little_endian(local, value, bytes);
  }
  little_endian(local, packed, 4);
  little_endian(local, unpacked, 4);
  little_endian(local, name.size(), 2);
  little_endian(local, 0, 2);
  // The filler makes the stored data exactly as long as the declared packed size, so the offsets
  // stay right whatever the unpacked size claims.
  local += name + std::string(packed, '\x03');
  std::string central;
  little_endian(central, 0x02014b50, 4);
  // The directory record repeats these fields with one more version number in front, so its list
  // starts with 20 twice. The sizes must match the local header, or the archive could be refused
  // for the mismatch and not for the ratio.
  for (const auto& [value, bytes] :
       {std::pair{20U, 2}, {20U, 2}, {0U, 2}, {8U, 2}, {0U, 2}, {0x21U, 2}, {0U, 4}}) {
    little_endian(central, value, bytes);
  }
  little_endian(central, packed, 4);
  little_endian(central, unpacked, 4);
  little_endian(central, name.size(), 2);
  for (int i = 0; i < 4; ++i) little_endian(central, 0, 2);  // extra, comment, disk, internal
  little_endian(central, 0, 4);                              // external attributes
  little_endian(central, 0, 4);                              // local header offset
  central += name;
  std::string end;
  little_endian(end, 0x06054b50, 4);
  // The closing record gives the disk numbers, one entry here and one in all, then the directory's
  // size and offset. The directory follows the local part directly, so its offset is local.size():
  // for "p.png" with 10 packed bytes that is 30 + 5 + 10 = 45.
  little_endian(end, 0, 4);
  little_endian(end, 1, 2);
  little_endian(end, 1, 2);
  little_endian(end, central.size(), 4);
  little_endian(end, local.size(), 4);
  little_endian(end, 0, 2);
  return local + central + end;
}

TEST(DslHostileTest, AnArchiveEntryPackedMoreThanTwoThousandFoldIsRefused) {
  // Ten packed bytes at the limit of 2,000 to one allow 20,000 bytes, so that row passes the check
  // and 20,001 is the smallest size refused. The sizes are only declared, which lets the test
  // reach ratios without making real data for them.
  for (const auto& [unpacked, refused] : {std::pair{20'000U, false}, {20'001U, true}}) {
    vorlane_testing::TestFolder folder;
    write_bytes(folder / "d.dsl", "a\n\tb\n");
    write_bytes(folder / "d.dsl.files.zip", declared_archive("p.png", 10, unpacked));
    auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
    if (!refused) {
      // Within the ratio it is read, and its bytes are not what it declared.
      ASSERT_FALSE(imported.counts);
      EXPECT_NE(imported.counts.error().code, "archive_limit");
      continue;
    }
    // Refused as a whole, it costs the dictionary its media only.
    ASSERT_TRUE(imported.counts) << imported.counts.error();
    EXPECT_EQ(imported.output.entries.size(), 1U);
    EXPECT_TRUE(imported.output.resources.empty());
    ASSERT_EQ(imported.output.diagnostics.size(), 1U);
    EXPECT_EQ(imported.output.diagnostics[0].message,
              "Файлы ресурсов словаря не прочитаны: Превышен допустимый размер источника или ZIP");
  }
}

TEST(DslHostileTest, AnArchiveOfMoreThanAHundredThousandEntriesIsRefused) {
  vorlane_testing::TestFolder folder;
  std::vector<testing::ZipMember> members;
  // The loop includes its upper bound and so makes 100,001 members, one more than a hundred
  // thousand. They are empty and have distinct plain names, which leaves their number as the
  // reason for refusal.
  for (int i = 0; i <= 100'000; ++i) members.push_back({std::to_string(i), ""});
  write_zip(folder / "d.dsl.files.zip", members);
  write_bytes(folder / "d.dsl", "a\n\tb\n");
  auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  EXPECT_EQ(imported.output.entries.size(), 1U);
  EXPECT_TRUE(imported.output.resources.empty());
  ASSERT_EQ(imported.output.diagnostics.size(), 1U);
  EXPECT_EQ(imported.output.diagnostics[0].message,
            "Файлы ресурсов словаря не прочитаны: Превышен допустимый размер источника или ZIP");
}

}  // namespace
}  // namespace vorlane_dsl
