/*
 * Checks how picked paths become an import selection and how an importer's source filters become
 * the filters of a file dialog. selection_of takes the paths, an optional resource folder and the
 * filters, chooses one main file and keeps the rest as attachments; display_names then lists the
 * main file first. dialog_filters can put a united filter ahead of the importer's own, so a
 * dictionary and its resources can be picked together. The tests share no state and create no
 * files.
 */
#include "vorlane_desktop/commands/import_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vorlane_desktop::commands {
namespace {

using vorlane_module_contracts::manifest::SourceFilter;
namespace fs = std::filesystem;

TEST(ImportSelectionTest, TheMainFileIsTheFirstPickedMatchOfAPrimaryExtension) {
  const std::vector<SourceFilter> dsl = {{"Ресурсы", {"txt"}, false}, {"DSL", {"dz", "dsl"}, true}};
  struct Row {
    std::vector<fs::path> picked;
    std::vector<SourceFilter> filters;
    std::vector<std::string> names;  // main file first
  };
  // Picking order decides, not the order of extensions: "dz" is listed before "dsl", yet one.dsl
  // wins over two.dz because it was picked first. If nothing matches, or there are no filters, the
  // first path becomes the main file. The others keep their order, as x.png and two.dz do.
  // "/a/dsl" has no extension and so loses to w.dsl.
  const Row rows[] = {
      {{"/a/readme.txt", "/a/WORDS.DSL"}, dsl, {"WORDS.DSL", "readme.txt"}},
      {{"/a/x.png", "/a/y.wav"}, dsl, {"x.png", "y.wav"}},
      {{"/a/x.png", "/b/one.dsl", "/c/two.dz"}, dsl, {"one.dsl", "x.png", "two.dz"}},
      {{"/a/x.png", "/b/ÉCOLE.DSL"}, dsl, {"ÉCOLE.DSL", "x.png"}},
      {{"/a/readme.txt", "/a/words.dsl"}, {}, {"readme.txt", "words.dsl"}},
      // A filter that is not primary never names the main file.
      {{"/a/x.png", "/a/readme.txt"}, dsl, {"x.png", "readme.txt"}},
      // The extension is compared as given, so an upper-case one never
      // matches the lower-cased name.
      {{"/a/x.png", "/a/w.dsl"}, {{"DSL", {"DSL"}, true}}, {"x.png", "w.dsl"}},
      {{"/a/dsl", "/a/w.dsl"}, dsl, {"w.dsl", "dsl"}},
  };
  for (const Row& row : rows) {
    auto selection = selection_of(row.picked, std::nullopt, row.filters);
    EXPECT_EQ(display_names(selection), row.names) << row.picked.front();
    // No path is lost or doubled: the main file and the attachments together make up the picked
    // list.
    EXPECT_EQ(selection.attachments.size() + 1, row.picked.size());
    EXPECT_TRUE(selection.scratch_dir.empty());
    EXPECT_FALSE(selection.archive_member);
  }
}

// Whether the dialog shows `name` under `filter`: its extension, in any case.
bool admits(const app::FileFilter& filter, std::string name) {
  // The cast is needed because tolower is undefined for negative values, which bytes of non-ASCII
  // names can be where char is signed.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string extension : filter.extensions) {
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The added dot stops a name such as "xdsl" from passing as dsl.
    if (name.ends_with("." + extension)) return true;
  }
  return false;
}

TEST(DialogFiltersTest, TheFirstFilterShowsADictionaryWithItsResourceFiles) {
  const std::vector<SourceFilter> importer = {{"DSL", {"dsl", "dz"}, true},
                                              {"Описание", {"txt"}, false},
                                              {"Картинки", {"png", "PNG", "jpg"}, false}};
  const auto filters = dialog_filters(importer);
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0].name, "Все поддерживаемые файлы");
  // Extensions are joined in filter order and repeats are dropped without regard to case, so "PNG"
  // after "png" adds nothing and six become five.
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"dsl", "dz", "txt", "png", "jpg"}));
  for (std::size_t i = 0; i < importer.size(); ++i) {
    EXPECT_EQ(filters[i + 1].name, importer[i].label);
    // The importer's own filters follow one place later with their extensions unchanged, "PNG"
    // included.
    EXPECT_EQ(filters[i + 1].extensions, importer[i].extensions);
  }
  const std::vector<std::string> picked = {"WORDS.DSL", "readme.txt", "pic.PNG"};
  for (const auto& name : picked) EXPECT_TRUE(admits(filters[0], name)) << name;
  for (std::size_t i = 1; i < filters.size(); ++i) {
    // Shows that the united filter is needed, since no single importer filter admits all three
    // names.
    EXPECT_FALSE(std::ranges::all_of(picked, [&](const auto& n) { return admits(filters[i], n); }))
        << filters[i].name << " alone shows every picked file";
  }
}

TEST(DialogFiltersTest, OneFilterOrNoExtensionsGetNoUnitedFilter) {
  struct Row {
    std::vector<SourceFilter> importer;
    std::size_t filters;
  };
  // Two filters without extensions stay two, because a united filter would have nothing to show. A
  // single filter stays alone, as a united one would only repeat it.
  const Row rows[] = {
      {{}, 0},
      {{{"DSL", {"dsl"}, true}}, 1},
      {{{"Пусто", {}, false}, {"Тоже", {}, false}}, 2},
  };
  for (const Row& row : rows) {
    const auto filters = dialog_filters(row.importer);
    EXPECT_EQ(filters.size(), row.filters);
    if (!filters.empty()) {
      EXPECT_EQ(filters[0].name, row.importer[0].label);
    }
  }
}

TEST(ImportSelectionTest, TheResourceFolderComesLastAndNamelessPathsAreNotShown) {
  // The trailing slash leaves the folder's path with an empty file name. It therefore stays among
  // the attachments but is missing from the displayed names; without the slash it appears as
  // "pictures".
  auto selection = selection_of({"/a/b.txt", "/a/w.dsl"}, fs::path("/media/pictures/"),
                                {{"DSL", {"dsl"}, true}});
  EXPECT_EQ(selection.main, fs::path("/a/w.dsl"));
  EXPECT_EQ(selection.attachments, (std::vector<fs::path>{"/a/b.txt", "/media/pictures/"}));
  EXPECT_EQ(display_names(selection), (std::vector<std::string>{"w.dsl", "b.txt"}));
  auto named = selection_of({"/a/w.dsl"}, fs::path("/media/pictures"), {});
  EXPECT_EQ(display_names(named), (std::vector<std::string>{"w.dsl", "pictures"}));
  // The byte FF is not valid UTF-8, so the displayed name has the replacement character, EF BF BD,
  // in its place.
  auto odd = selection_of({fs::path("/a/\xff.dsl")}, std::nullopt, {});
  EXPECT_EQ(display_names(odd), (std::vector<std::string>{"\xEF\xBF\xBD.dsl"}));
}

}  // namespace
}  // namespace vorlane_desktop::commands
