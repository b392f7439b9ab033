/*
 * Exports small packages with write and compares the resulting files with exact bytes.
 * write_package opens a package, runs write into a folder and returns the outcome with the
 * progress numbers reported on the way. The dictionary text, the optional annotation and the
 * optional resource archive are read back from disk, the archive both through ZipReader and from
 * its raw bytes. The failure tests install a fault file system before write runs, and the number
 * of a call decides which step fails.
 */
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dsl_package_fixture.hpp"
#include "vorlane_model/entry/legacy_converter_credit.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::dsl_export {
namespace {

using testing::Article;
using testing::build_package;
using testing::read_bytes;
using vorlane_model::entry::DictionaryMetadata;
using vorlane_model::error::Result;
using vorlane_storage::package::PackageReader;

// The UTF-8 byte order mark. dictionary.dsl and dictionary.ann both start with it, even when no
// header line follows.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Written {
  Result<void> outcome;
  std::vector<std::uint32_t> progress;
};

Written write_package(const std::filesystem::path& package, const std::filesystem::path& out,
                      const vorlane_model::import::CancelToken& cancel = {}) {
  std::filesystem::create_directories(out);
  auto reader = PackageReader::open(package);
  EXPECT_TRUE(reader) << reader.error();
  Written written;
  // The callback appends to written.progress while write is still running, so numbers reported
  // before a failure are kept beside the outcome.
  written.outcome =
      write(*reader, out, cancel, [&](std::uint32_t p) { written.progress.push_back(p); });
  return written;
}

std::vector<Article> numbered(std::size_t count) {
  std::vector<Article> articles;
  for (std::size_t i = 0; i < count; ++i) articles.push_back({{"w" + std::to_string(i)}, "t"});
  return articles;
}

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  // Little-endian: the highest byte comes last and is taken first. The bytes 50 4b 05 06 give
  // 0x06, 0x0605, 0x06054b and then 0x06054b50. The cast to unsigned char keeps a byte of 0x80 or
  // more from being sign-extended over the bits already gathered.
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The central directory read straight from the archive's bytes.
struct CentralRecord {
  std::string name;
  std::uint32_t flags, method, time, date;
};

std::vector<CentralRecord> central_directory(const std::string& zip) {
  // The end record takes 22 bytes when the archive has no comment, so it is looked for at exactly
  // that distance from the end. With a comment the signature check would fail.
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(le(zip, end, 4), 0x06054b50U);
  std::vector<CentralRecord> records;
  std::size_t at = le(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < le(zip, end + 10, 2); ++i) {
    EXPECT_EQ(le(zip, at, 4), 0x02014b50U);
    const std::size_t name_bytes = le(zip, at + 28, 2);
    records.push_back({zip.substr(at + 46, name_bytes), le(zip, at + 8, 2), le(zip, at + 10, 2),
                       le(zip, at + 12, 2), le(zip, at + 14, 2)});
    // A record is 46 fixed bytes followed by the name, the extra field and the comment, each of
    // its own length. Leaving one of them out would put the next signature check at the wrong
    // place.
    at += 46 + name_bytes + le(zip, at + 30, 2) + le(zip, at + 32, 2);
  }
  return records;
}

std::string entry_content(const std::filesystem::path& zip, const std::string& name) {
  auto file = vorlane_model::fs::open_read(zip);
  EXPECT_TRUE(file);
  auto reader = vorlane_modules::zip::ZipReader::open(std::move(*file));
  EXPECT_TRUE(reader);
  auto entry = reader->open_entry(name);
  EXPECT_TRUE(entry);
  std::string content;
  std::vector<std::byte> buffer(4096);
  while (true) {
    auto got = entry->read(buffer);
    EXPECT_TRUE(got);
    // A read of 0 bytes marks the end of the entry. Longer entries, such as the 200000 bytes used
    // below, take many rounds of at most 4096.
    if (!got || *got == 0) return content;
    content.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

TEST(DslWriter, WritesTheDictionaryAndAnnotationBytes) {
  vorlane_testing::TestFolder folder;
  DictionaryMetadata metadata;
  // The line end becomes a space in the header and the outer spaces stay. The contents language
  // below is white space alone and gets no header line.
  metadata.title = " A \"B\" \\ C\nD ";
  metadata.index_language = "en";
  metadata.contents_language = " \t";
  // The line with the converter's credit and site is left out of the annotation, and so is the
  // line end before it: only the first line remains, escaped.
  metadata.description = "About [this]\nConverted with Converter \xE2\x80\x94 " +
                         std::string(vorlane_model::entry::kLegacyConverterSite) + "\n";
  // Headwords have their white space collapsed before they are compared: "  x \t y " and "x\ny"
  // both give x y, which is written once. слово and Слово differ in case and both stay. The blank
  // headword of the fourth article is dropped without an error, because w is left.
  const auto package = build_package(
      folder / "package", metadata,
      {{{"a[b]", "a  [b]", "  x \t y ", "x\ny"}, "<p>one</p>\n<p> two <b>bold</b> </p>"},
       {{"a[b]"}, R"(<img src="none.png">)"},
       {{"pic"}, R"(<p><img src="IMG\Pic.png"> see <a href="entry://a%5Bb%5D">a[b]</a></p>)"},
       {{"  ", "w"}, "plain"},
       {{"слово", "Слово"}, "<i>перевод</i>\r\n<sup>2</sup>"}},
      {{"img\\pic.png", "PNG"}});
  const auto written = write_package(package, folder / "pair");
  ASSERT_TRUE(written.outcome) << written.outcome.error();

  // The second article's image has no resource, so its body is empty and is written as [m1][/m].
  // IMG\Pic.png finds the key img\pic.png and takes the archive's spelling. The link target shows
  // two layers of escaping: a[b] becomes a\[b\] as DSL text, then a\\[b\\] inside the quotes.
  const std::string dictionary = std::string(kBom) +
                                 R"(#NAME " A \"B\" \\ C D ")"
                                 "\n"
                                 R"(#INDEX_LANGUAGE "en")"
                                 "\n"
                                 R"(a\[b\])"
                                 "\n"
                                 R"(a \[b\])"
                                 "\n"
                                 "x y\n"
                                 " one\n"
                                 " two [b]bold[/b]\n"
                                 R"(a\[b\])"
                                 "\n"
                                 " [m1][/m]\n"
                                 "pic\n"
                                 R"( [s]img/pic.png[/s] see [ref target="a\\[b\\]"]a\[b\][/ref])"
                                 "\n"
                                 "w\n"
                                 " plain\n"
                                 "слово\n"
                                 "Слово\n"
                                 " [i]перевод[/i]\n"
                                 " [sup]2[/sup]\n";
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.dsl"), dictionary);
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.ann"),
            std::string(kBom) + R"(About \[this\])");
  EXPECT_EQ(entry_content(folder / "pair" / "dictionary.dsl.files.zip", "img/pic.png"), "PNG");
}

TEST(DslWriter, BlankMetadataGivesNoHeaderAndNoAnnotation) {
  vorlane_testing::TestFolder folder;
  DictionaryMetadata metadata;
  // White space and line ends alone count as no description, so no annotation file is made at all,
  // rather than one holding just the byte order mark.
  metadata.description = " \n ";
  const auto package = build_package(folder / "package", metadata, {{{"w"}, ""}});
  ASSERT_TRUE(write_package(package, folder / "pair").outcome);
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.dsl"), std::string(kBom) + "w\n [m1][/m]\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "pair" / "dictionary.ann"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pair" / "dictionary.dsl.files.zip"));
}

TEST(DslWriter, TitleIsWrittenUntrimmed) {
  vorlane_testing::TestFolder folder;
  DictionaryMetadata metadata;
  // White space is looked at to decide whether a value is blank, but it is not cut from a value
  // that is written.
  metadata.title = "  Name  ";
  metadata.contents_language = "ru";
  const auto package = build_package(folder / "package", metadata, {{{"w"}, "t"}});
  ASSERT_TRUE(write_package(package, folder / "pair").outcome);
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.dsl"),
            std::string(kBom) + "#NAME \"  Name  \"\n#CONTENTS_LANGUAGE \"ru\"\nw\n t\n");
}

TEST(DslWriter, ArticleWithoutUsableHeadwordStopsTheExport) {
  // No headwords at all, and headwords that are blank once their white space is collapsed, have to
  // end in the same error.
  const std::vector<std::vector<std::string>> cases = {{}, {" ", "\t\n"}};
  for (const auto& headwords : cases) {
    vorlane_testing::TestFolder folder;
    const auto package = build_package(folder / "package", {}, {{{"ok"}, "t"}, {headwords, "t"}});
    const auto written = write_package(package, folder / "pair");
    ASSERT_FALSE(written.outcome);
    EXPECT_EQ(written.outcome.error().code, "invalid_headword");
    EXPECT_EQ(written.outcome.error().message, "У статьи нет заголовка для DSL");
  }
}

TEST(DslWriter, ReportsProgressPerPageAndAtTheEnd) {
  // The numbers fit pages of 32 articles that share the first 85 percent, rounded down: 32 of 64
  // gives 42, 32 of 33 gives 82, and a full count gives 85. The 99 follows once the rest of the
  // work is done.
  const std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> cases = {
      {10, {85, 99}}, {64, {42, 85, 99}}, {33, {82, 85, 99}}};
  for (const auto& [count, expected] : cases) {
    vorlane_testing::TestFolder folder;
    const auto package = build_package(folder / "package", {}, numbered(count));
    const auto written = write_package(package, folder / "pair");
    ASSERT_TRUE(written.outcome) << written.outcome.error();
    EXPECT_EQ(written.progress, expected) << count;
  }
}

TEST(DslWriter, EmptyPackageGivesTheHeaderAloneAndOnlyTheLastProgress) {
  vorlane_testing::TestFolder folder;
  DictionaryMetadata metadata;
  metadata.title = "T";
  const auto package = build_package(folder / "package", metadata, {{{"w"}, "t"}});
  // The package is built with one article and emptied afterwards. The manifest gets zero counts to
  // match, as the package is opened again for the export.
  testing::rewrite_content(
      package, "DELETE FROM headwords; DELETE FROM zones; DELETE FROM links; DELETE FROM entries;",
      0, 0);
  const auto written = write_package(package, folder / "pair");
  ASSERT_TRUE(written.outcome) << written.outcome.error();
  // Without articles there is no page to report, so even the 85 is absent.
  EXPECT_EQ(written.progress, std::vector<std::uint32_t>{99});
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.dsl"), std::string(kBom) + "#NAME \"T\"\n");
}

TEST(DslWriter, ArchivesResourcesInKeyOrderDeflatedAt1980) {
  vorlane_testing::TestFolder folder;
  // Far larger than one read buffer, so the content check below also covers data that passes
  // through in pieces.
  const std::string big(200000, 'z');
  // The keys are given out of order and with backslashes. The archive has to sort them and to
  // write the names with forward slashes.
  const auto package = build_package(folder / "package", {}, {{{"w"}, "t"}},
                                     {{"snd\\b.wav", big}, {"img\\a.png", "A"}, {"c.txt", ""}});
  ASSERT_TRUE(write_package(package, folder / "pair").outcome);
  const auto zip = folder / "pair" / "dictionary.dsl.files.zip";
  const auto records = central_directory(read_bytes(zip));
  ASSERT_EQ(records.size(), 3U);
  const std::vector<std::string> names = {"c.txt", "img/a.png", "snd/b.wav"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].name, names[i]);
    // Method 8 is deflate. It is expected of the empty c.txt as well, so small or empty resources
    // are not stored by another method.
    EXPECT_EQ(records[i].method, 8U);
    EXPECT_EQ(records[i].time, 0U);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below it:
    // year 0, month 1 and day 1 make 33. The stamp does not depend on when the export runs.
    EXPECT_EQ(records[i].date, (1U << 5) | 1U);  // 1980-01-01
    EXPECT_EQ(records[i].flags & 1U, 0U);        // not encrypted
  }
  EXPECT_EQ(entry_content(zip, "snd/b.wav"), big);
  EXPECT_EQ(entry_content(zip, "c.txt"), "");
}

TEST(DslWriter, ResourcesWithoutArchiveNamesGiveNoArchive) {
  vorlane_testing::TestFolder folder;
  const auto package = build_package(folder / "package", {}, {{{"w"}, R"(<img src="../x">)"}},
                                     {{"a.png", "A"}, {"b.png", "B"}});
  // Neither a path that climbs out of its folder nor one with a drive prefix gets an archive name.
  // Such resources are skipped and the export still succeeds; with both skipped, no archive is
  // left to write. The article's image names the first key exactly and yet yields an empty body.
  testing::rewrite_content(package,
                           "UPDATE resources SET key='../x' WHERE key LIKE '%a.png';"
                           "UPDATE resources SET key='c:x' WHERE key LIKE '%b.png';",
                           1, 2);
  const auto written = write_package(package, folder / "pair");
  ASSERT_TRUE(written.outcome) << written.outcome.error();
  EXPECT_FALSE(std::filesystem::exists(folder / "pair" / "dictionary.dsl.files.zip"));
  EXPECT_EQ(read_bytes(folder / "pair" / "dictionary.dsl"), std::string(kBom) + "w\n [m1][/m]\n");
}

TEST(DslWriter, KeysGivingOneArchiveNameFailTheArchive) {
  vorlane_testing::TestFolder folder;
  const auto package =
      build_package(folder / "package", {}, {{{"w"}, "t"}}, {{"a.png", "A"}, {"b.png", "B"}});
  // The two keys differ in the database, but backslashes become slashes in archive names, so both
  // ask for x/a.png. Unlike a key without an archive name, this ends the export.
  testing::rewrite_content(package,
                           "UPDATE resources SET key='x/a.png' WHERE key LIKE '%a.png';"
                           "UPDATE resources SET key='x\\a.png' WHERE key LIKE '%b.png';",
                           1, 2);
  const auto written = write_package(package, folder / "pair");
  ASSERT_FALSE(written.outcome);
  EXPECT_EQ(written.outcome.error().code, "export_archive_failed");
  EXPECT_EQ(written.outcome.error().message,
            "Не удалось записать ресурсы DSL: Имя повторяется в архиве: x/a.png");
}

TEST(DslWriter, CancelStopsAtTheNextArticle) {
  vorlane_testing::TestFolder folder;
  // 64 articles make two pages, which leaves a second page to be stopped.
  const auto package = build_package(folder / "package", {}, numbered(64));
  std::filesystem::create_directories(folder / "pair");
  auto reader = PackageReader::open(package);
  ASSERT_TRUE(reader);
  vorlane_model::import::CancelToken cancel;
  std::vector<std::uint32_t> progress;
  const auto outcome = write(*reader, folder / "pair", cancel, [&](std::uint32_t p) {
    progress.push_back(p);
    // This runs inside write, after the first page. The expected list holds 42 alone: the second
    // page would have reported 85, so the token is noticed before that page is complete.
    cancel.cancel();
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "cancelled");
  EXPECT_EQ(progress, std::vector<std::uint32_t>{42});
}

// The place among the calls of `kind` of the first call on a name ending
// in `name`, counted from 1; 0 when there is none.
std::size_t nth_call_on(const std::vector<vorlane_testing::RecordedCall>& calls,
                        vorlane_model::fs::FsCall kind, std::string_view name) {
  std::size_t nth = 0;
  for (const auto& call : calls) {
    // Calls of other kinds are not counted, because the result is handed to fail_call together
    // with the same kind.
    if (call.kind != kind) continue;
    ++nth;
    if (call.path.ends_with(name)) return nth;
  }
  return 0;
}

TEST(DslWriter, FileSystemFailuresComeBackConverted) {
  using vorlane_model::fs::FsCall;
  // arm receives the number of the open call that creates the dictionary. The faults that do not
  // depend on it ignore it.
  struct Fault {
    const char* name;
    std::function<void(vorlane_testing::FaultFileSystem&, std::size_t)> arm;
    std::string code;
  };
  const std::vector<Fault> faults = {
      {"no space in the dictionary", [](auto& fs, std::size_t) { fs.fail_writes_after(4); },
       "disk_full"},
      {"dictionary flush", [](auto& fs, std::size_t) { fs.fail_fsync(1, EIO); }, "io_error"},
      {"dictionary create",
       [](auto& fs, std::size_t open) { fs.fail_call(open, EACCES, FsCall::open); },
       "permission_denied"},
  };
  for (const Fault& fault : faults) {
    vorlane_testing::TestFolder folder;
    const auto package = build_package(folder / "package", {}, numbered(40));
    vorlane_testing::FaultFileSystem fs;
    // Installed after the package is built, so the builder's own calls are not among those
    // recorded.
    vorlane_model::fs::ScopedFileSystem installed(fs);
    // The dry run finds out which open call creates the dictionary, since opening the package may
    // use open calls before it. The number holds for the second run because that one repeats the
    // same steps on the same package.
    ASSERT_TRUE(write_package(package, folder / "dry").outcome);
    const std::size_t open = nth_call_on(fs.recorded_calls(), FsCall::open, "dictionary.dsl");
    ASSERT_GT(open, 0U);
    // Counting has to start afresh before arming, or the number from the dry run would not point
    // at the same call.
    fs.clear_records();
    fault.arm(fs, open);
    const auto written = write_package(package, folder / "pair");
    ASSERT_FALSE(written.outcome) << fault.name;
    EXPECT_EQ(written.outcome.error().code, fault.code) << fault.name;
    // Shows that the armed fault was really met, and that the error does not come from elsewhere.
    EXPECT_EQ(fs.injected_failures(), 1U) << fault.name;
  }
}

TEST(DslWriter, ArchiveWriterFailureIsAnArchiveError) {
  vorlane_testing::TestFolder folder;
  const auto package = build_package(folder / "package", {}, {{{"w"}, "t"}}, {{"a.png", "A"}});
  std::filesystem::create_directories(folder / "pair");
  auto reader = PackageReader::open(package);
  ASSERT_TRUE(reader);
  // The package is already open here, so its reading does not shift the numbers of the calls made
  // by write.
  vorlane_testing::FaultFileSystem fs;
  vorlane_model::fs::ScopedFileSystem installed(fs);
  // The first write is the dictionary's; the archive's come at its close.
  fs.fail_call(2, ENOSPC, vorlane_model::fs::FsCall::write);
  const auto outcome = write(*reader, folder / "pair", {}, [](std::uint32_t) {});
  ASSERT_FALSE(outcome);
  // A full disk gives disk_full when the dictionary meets it, but this code when the archive does.
  // The cause survives in the message, after the fixed opening words.
  EXPECT_EQ(outcome.error().code, "export_archive_failed");
  EXPECT_EQ(outcome.error().message,
            "Не удалось записать ресурсы DSL: " +
                vorlane_model::error::AppError::from_errno(ENOSPC).message);
}

}  // namespace
}  // namespace vorlane_desktop::dsl_export
