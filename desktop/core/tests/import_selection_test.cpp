#include "vorlane_desktop/commands/import_selection.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(selection.attachments.size() + 1, row.picked.size());
    EXPECT_TRUE(selection.scratch_dir.empty());
    EXPECT_FALSE(selection.archive_member);
  }
}

TEST(ImportSelectionTest, TheResourceFolderComesLastAndNamelessPathsAreNotShown) {
  auto selection = selection_of({"/a/b.txt", "/a/w.dsl"}, fs::path("/media/pictures/"),
                                {{"DSL", {"dsl"}, true}});
  EXPECT_EQ(selection.main, fs::path("/a/w.dsl"));
  EXPECT_EQ(selection.attachments, (std::vector<fs::path>{"/a/b.txt", "/media/pictures/"}));
  EXPECT_EQ(display_names(selection), (std::vector<std::string>{"w.dsl", "b.txt"}));
  auto named = selection_of({"/a/w.dsl"}, fs::path("/media/pictures"), {});
  EXPECT_EQ(display_names(named), (std::vector<std::string>{"w.dsl", "pictures"}));
  auto odd = selection_of({fs::path("/a/\xff.dsl")}, std::nullopt, {});
  EXPECT_EQ(display_names(odd), (std::vector<std::string>{"\xEF\xBF\xBD.dsl"}));
}

}  // namespace
}  // namespace vorlane_desktop::commands
