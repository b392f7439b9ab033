// A dictionary read by this importer, stored as a package, written out by
// the program's own DSL writer and read back: what a person finds and
// follows must survive.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dsl_fixture.hpp"
#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_dsl {
namespace {

using testing::Imported;
using vorlane_model::entry::ImportedEntry;

// Gives three entries: the card shared by the headword lines кот and ко(ш)ка, the card собака, and
// the subentry that the two @ lines open and close inside it. The escaped brackets and tilde must
// stay literal text, and the three links cover both notations and a link that names another
// dictionary.
constexpr std::string_view kSource =
    "#NAME \"Круг\"\n"
    "#INDEX_LANGUAGE \"Russian\"\n"
    "#CONTENTS_LANGUAGE \"English\"\n"
    "кот\n"
    "ко(ш)ка\n"
    "\t[m1][b]1.[/b] [trn]cat[/trn], [p]n[/p] [s]img/Cat.png[/s][/m]\n"
    "\t[m2][ex]~ спит[/ex] [com]разг.[/com] [s]meow.wav[/s][/m]\n"
    "\t[m1]см. [ref]собака[/ref], <<пёс>>, [ref dict=\"Другой\"]волк[/ref][/m]\n"
    "\t[m1][url]https://example.org/cats[/url] [t]kɒt[/t][/m]\n"
    "собака\n"
    "\t[trn]dog[/trn] \\[sic\\] a\\~b\n"
    "\t@ ~ на сене\n"
    "\t[trn]dog in the manger[/trn]\n"
    "\t@\n";

// The part of an entry that has to survive the trip. The html is left out of the comparison and
// only printed when two shapes differ.
struct Shape {
  // A set, so the order and repetition of headwords do not count; zones, links and resource keys
  // are vectors and must keep their order.
  std::set<std::string> headwords;
  std::vector<std::pair<int, std::string>> zones;
  // Kind, target and dictionary; the last is empty unless the link names one, so losing or gaining
  // a dictionary name makes the shapes differ.
  std::vector<std::tuple<int, std::string, std::optional<std::string>>> links;
  std::vector<std::string> resource_keys;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape shape_of(const ImportedEntry& entry) {
  Shape shape;
  for (const auto& headword : entry.headwords) shape.headwords.insert(headword.text);
  for (const auto& zone : entry.zones)
    shape.zones.emplace_back(static_cast<int>(zone.kind), zone.text);
  for (const auto& link : entry.links)
    shape.links.emplace_back(static_cast<int>(link.kind), link.target, link.dictionary);
  shape.resource_keys = entry.resource_keys;
  return shape;
}

std::filesystem::path package_of(const Imported& imported, const std::filesystem::path& folder) {
  auto metadata = vorlane_model::package::PackageMetadata::make("round", "1");
  // Carries the title, languages and annotation text into the package; the final metadata checks
  // depend on this copy.
  metadata.metadata = imported.output.metadata_seen.at(0);
  auto builder = vorlane_storage::package::PackageBuilder::create(folder / "package", metadata);
  EXPECT_TRUE(builder) << builder.error();
  for (const auto& entry : imported.output.entries) {
    auto pushed = builder->push(entry);
    EXPECT_TRUE(pushed) << pushed.error();
  }
  int file = 0;
  for (const auto& [key, bytes] : imported.output.resources) {
    // Files are numbered because a key such as img/Cat.png holds a slash. The map goes in key
    // order, so that picture becomes resource-0 and meow.wav resource-1; the real key is passed
    // along with the path.
    const auto path = folder / ("resource-" + std::to_string(file++));
    testing::write_bytes(path, bytes);
    auto stored = builder->resource({key, path});
    EXPECT_TRUE(stored) << stored.error();
  }
  // Finishing is called on the moved builder, so every entry and resource has to be handed over
  // before this line.
  auto finished = std::move(*builder).finish();
  EXPECT_TRUE(finished) << finished.error();
  return folder / "package";
}

TEST(DslRoundTripTest, TheWriterAndThisImporterKeepHeadwordsZonesLinksAndResources) {
  vorlane_testing::TestFolder folder;
  testing::write_bytes(folder / "src" / "круг.dsl", kSource);
  // The first byte of the picture is not valid UTF-8 text, so the comparison of resources at the
  // end also shows that bytes pass through unchanged.
  testing::write_zip(folder / "src" / "круг.dsl.files.zip",
                     {{"img/Cat.png", "\x89PNG picture"}, {"meow.wav", "RIFF sound"}});
  testing::write_bytes(folder / "src" / "круг.ann", "О котах и собаках.");
  const auto first =
      testing::import_source({folder / "src" / "круг.dsl", {}, folder / "s1", {}, std::nullopt});
  ASSERT_TRUE(first.counts) << first.counts.error();
  ASSERT_EQ(first.output.entries.size(), 3U);

  // The package is built completely before the reader opens it.
  auto reader = vorlane_storage::package::PackageReader::open(package_of(first, folder.path()));
  ASSERT_TRUE(reader) << reader.error();
  std::filesystem::create_directories(folder / "out");
  auto written =
      vorlane_desktop::dsl_export::write(*reader, folder / "out", {}, [](std::uint32_t) {});
  ASSERT_TRUE(written) << written.error();

  // Only the main file is named. The resources and the annotation must be found beside it, so the
  // names the writer gives its companion files are tested too.
  const auto second = testing::import_source(
      {folder / "out" / "dictionary.dsl", {}, folder / "s2", {}, std::nullopt});
  ASSERT_TRUE(second.counts) << second.counts.error();
  // Fatal, because the loop indexes both lists with one counter. Entries are paired by position,
  // so their order has to survive as well.
  ASSERT_EQ(second.output.entries.size(), first.output.entries.size());
  for (std::size_t i = 0; i < first.output.entries.size(); ++i) {
    SCOPED_TRACE(first.output.entries[i].display_headword);
    EXPECT_EQ(second.output.entries[i].display_headword, first.output.entries[i].display_headword);
    // Compared inside EXPECT_TRUE so that the message can show the two html texts, the reimported
    // one first.
    EXPECT_TRUE(shape_of(second.output.entries[i]) == shape_of(first.output.entries[i]))
        << second.output.entries[i].html << "\n"
        << first.output.entries[i].html;
  }
  // Compares keys and contents, so a renamed, lost or altered file fails here.
  EXPECT_EQ(second.output.resources, first.output.resources);
  const auto& before = first.output.metadata_seen.at(0);
  const auto& after = second.output.metadata_seen.at(0);
  EXPECT_EQ(after.title, "Круг");
  EXPECT_EQ(after.description, before.description);
  EXPECT_EQ(after.index_language, "Russian");
  EXPECT_EQ(after.contents_language, "English");
}

}  // namespace
}  // namespace vorlane_dsl
