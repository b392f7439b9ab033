// Where a dictionary's resources and annotation are found, and how a card's
// names find its files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dsl_fixture.hpp"

namespace vorlane_dsl {
namespace {

using testing::write_bytes;
using testing::write_zip;

// Both names are spelled unlike their files. Pic.PNG must find pic.png regardless of case. The
// second name reaches the importer as ./snd\\b.wav, an escaped backslash, and must lose its ./ and
// turn the backslash into a slash to find snd/b.wav.
const std::string kCard = "a\n\t[s]Pic.PNG[/s] [s]./snd\\\\b.wav[/s]\n";
// The keys are spelled as the files are, not as the card names them.
const std::map<std::string, std::string> kFound = {{"pic.png", "P"}, {"snd/b.wav", "B"}};

struct Layout {
  const char* name;
  std::string main;  // the file the grant names
  // A plain function pointer, so a row's lambda must capture nothing; whatever it writes has to
  // come from the folder it is given.
  void (*make)(const vorlane_testing::TestFolder&);
  // Paths relative to the test folder. Left empty, the importer has to find the archive and the
  // annotation by itself.
  std::vector<std::string> attachments = {};
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class DslResourceLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(DslResourceLayoutTest, FindsTheResourcesAndTheAnnotation) {
  const auto& layout = GetParam();
  vorlane_testing::TestFolder folder;
  layout.make(folder);
  DslSource source{folder / layout.main, {}, folder / "scratch", {}, std::nullopt};
  // The temporary folder is known only at run time, so the row's relative names are joined to it
  // here.
  for (const auto& attachment : layout.attachments)
    source.attachments.push_back(folder / attachment);
  auto imported = testing::import_source(source);
  // Fatal, because the checks below read through counts and index the first entry.
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  ASSERT_EQ(imported.output.entries.size(), 1U);
  EXPECT_EQ(imported.output.entries[0].resource_keys,
            (std::vector<std::string>{"pic.png", "snd/b.wav"}));
  EXPECT_EQ(imported.output.resources, kFound);
  EXPECT_EQ(imported.counts->resources, 2U);
  EXPECT_EQ(imported.output.metadata_seen.at(0).description, "Заметка");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DslResourceLayoutTest,
    ::testing::Values(
        Layout{"ArchiveBeside", "d.dsl",
               [](const auto& f) {
                 write_bytes(f / "d.dsl", kCard);
                 write_bytes(f / "d.ann", "Заметка");
                 write_zip(f / "d.dsl.files.zip", {{"pic.png", "P"}, {"snd/b.wav", "B"}});
               }},
        Layout{"FolderBeside", "d.dsl",
               [](const auto& f) {
                 write_bytes(f / "d.dsl", kCard);
                 write_bytes(f / "d.ann", "Заметка");
                 write_bytes(f / "d.dsl.files" / "pic.png", "P");
                 write_bytes(f / "d.dsl.files" / "snd" / "b.wav", "B");
               }},
        Layout{"DictzipWithItsArchive", "d.dsl.dz",
               [](const auto& f) {
                 write_bytes(f / "d.dsl.dz", testing::gzip_of({{kCard, 1}}));
                 // The archive's name keeps the .dz of the main file, while the annotation's drops
                 // both endings: d.dsl.dz goes with d.ann.
                 write_zip(f / "d.dsl.dz.files.zip", {{"pic.png", "P"}, {"snd/b.wav", "B"}});
                 write_bytes(f / "d.ann", "Заметка");
               }},
        Layout{"GivenAttachments",
               "dict.dsl",
               [](const auto& f) {
                 write_bytes(f / "dict.dsl", kCard);
                 // Neither notes.ann nor media.zip is named after dict.dsl, so only the
                 // attachments lead to them. Taking the archive beside the main file instead would
                 // deliver wrong.png and break the comparison with kFound.
                 write_bytes(f / "other" / "notes.ann", "Заметка");
                 write_zip(f / "other" / "media.zip", {{"pic.png", "P"}, {"snd/b.wav", "B"}});
                 // Beside the main file, but the grant names others.
                 write_zip(f / "dict.dsl.files.zip", {{"wrong.png", "W"}});
               },
               {"other/notes.ann", "other/media.zip"}},
        Layout{"InsideTheArchive", "pack.zip",
               [](const auto& f) {
                 // Written first because its bytes become a member of pack.zip below, which makes
                 // the resources a ZIP inside a ZIP.
                 write_zip(f / "media.zip", {{"pic.png", "P"}, {"snd/b.wav", "B"}});
                 write_zip(f / "pack.zip",
                           {{"d/d.dsl", kCard},
                            {"d/d.ann", "Заметка"},
                            {"d/d.dsl.files.zip", testing::read_bytes(f / "media.zip")}});
               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DslResourceNamesTest, ANameThatMatchesTwoFilesByCaseFindsNeither) {
  vorlane_testing::TestFolder folder;
  // PIC.png and pic.PNG each equal neither file exactly and both files when case is ignored, so
  // there is no single match to take. Other.png has one candidate, other.png, and resolves.
  write_bytes(folder / "d.dsl", "a\n\t[s]PIC.png[/s] [s]pic.PNG[/s] [s]Other.png[/s]\n");
  write_zip(folder / "d.dsl.files.zip", {{"pic.png", "1"}, {"Pic.png", "2"}, {"other.png", "3"}});
  auto imported = testing::import_source({folder / "d.dsl", {}, folder / "s", {}, std::nullopt});
  ASSERT_TRUE(imported.counts) << imported.counts.error();
  const auto& entry = imported.output.entries.at(0);
  EXPECT_EQ(entry.resource_keys, (std::vector<std::string>{"other.png"}));
  // The unresolved name stays visible in the card, in the card's own spelling.
  EXPECT_NE(entry.html.find("<span class=\"dsl-missing-resource\">PIC.png</span>"),
            std::string::npos);
  // Every file of the archive is delivered, found by a card or not.
  EXPECT_EQ(imported.output.resources.size(), 3U);
}

}  // namespace
}  // namespace vorlane_dsl
