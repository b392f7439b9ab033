/*
 * Checks what the source dialogs offer and which paths come back from them. The first test feeds
 * module filters to source_dialog_filters and looks at the resulting list. The others run
 * awaited_source_paths against a MemoryFramework, which holds scripted answers and records titles
 * and filters, so they see which dialogs were opened as well as the result.
 */
#include "vorlane_desktop/module_service/source_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../command_harness.hpp"

namespace vorlane_desktop::module_service {
namespace {

namespace stdfs = std::filesystem;
using vorlane_module_contracts::manifest::SourceFilter;
using Paths = std::vector<stdfs::path>;

std::vector<std::string> labels(const std::vector<app::FileFilter>& filters) {
  std::vector<std::string> out;
  for (const auto& filter : filters) out.push_back(filter.name);
  return out;
}

TEST(SourceDialogsTest, ArchivesGetAFilterOfTheirOwnUnlessOneListsZip) {
  const SourceFilter dsl{"DSL", {"dsl", "dz"}, true};
  // The extension is matched by exact case: ZIP in capitals leaves the added archive filter in
  // place, while lower-case zip suppresses it.
  const SourceFilter capital_zip{"Архивы", {"ZIP"}, false};
  const SourceFilter zip{"Словари в архиве", {"zip"}, false};
  struct Row {
    const char* name;
    std::vector<SourceFilter> filters;
    std::vector<std::string> labels;
  };
  const Row rows[] = {
      {"no filters", {}, {"Архив ZIP"}},
      {"DSL only", {dsl}, {"DSL", "Архив ZIP"}},
      {"ZIP in capitals does not count", {dsl, capital_zip}, {"DSL", "Архивы", "Архив ZIP"}},
      {"zip listed", {dsl, zip}, {"DSL", "Словари в архиве"}},
  };
  for (const auto& row : rows) {
    const auto built = source_dialog_filters(row.filters);
    EXPECT_EQ(labels(built), row.labels) << row.name;
    if (!row.filters.empty()) {
      EXPECT_EQ(built.front().extensions, row.filters.front().extensions) << row.name;
    }
    // The expected labels tell whether an archive filter was added; in the zip row the last label
    // is the module's own, so this check is skipped.
    if (row.labels.back() == kZipFilterLabel) {
      EXPECT_EQ(built.back().extensions, std::vector<std::string>{"zip"}) << row.name;
    }
  }
}

class SourcePickTest : public ::testing::Test {
 protected:
  // Runs the awaitable to its end on runtime_; nullopt means that the file dialog was cancelled.
  std::optional<Paths> pick(app::Framework& framework, bool include_resource_folder) {
    return testing::run_awaited(runtime_,
                                awaited_source_paths(framework, filters_, include_resource_folder));
  }

  vorlane_testing::TestFolder folder_;
  // Built from folder_.path(), so folder_ has to be declared before it.
  testing::MemoryFramework framework_{folder_.path()};
  const std::vector<SourceFilter> filters_{{"DSL", {"dsl"}, true}, {"MDict", {"mdx", "mdd"}, true}};
  runtime::AsyncRuntime runtime_;
};

TEST_F(SourcePickTest, ACancelledFileDialogGivesNothingAndAsksNoMore) {
  // The empty file list stands for a cancelled dialog. A folder answer is ready too, so a wrongly
  // opened second dialog would show up in titles.
  framework_.answer_dialogs({}, folder_.path() / "res");
  EXPECT_EQ(pick(framework_, true), std::nullopt);
  EXPECT_EQ(framework_.titles(), std::vector<std::string>{kSourceFilesTitle});
  EXPECT_EQ(labels(framework_.filters()), (std::vector<std::string>{"DSL", "MDict", "Архив ZIP"}));
}

TEST_F(SourcePickTest, TheResourceFolderIsAskedForUnlessAnMdxIsPicked) {
  const stdfs::path res = folder_.path() / "res";
  struct Row {
    const char* name;
    Paths files;
    std::optional<stdfs::path> folder;
    bool include;
    std::vector<std::string> titles;
    Paths paths;
  };
  // Unlike zip above, the MDX extension is recognised in capitals: b.MDX counts although it is the
  // second file picked, so res is neither asked for nor added.
  const stdfs::path dsl = "/d/a.dsl", mdx = "/d/b.MDX", mdd = "/d/b.mdd";
  const std::vector<std::string> both = {kSourceFilesTitle, kResourceFolderTitle};
  const std::vector<std::string> files_only = {kSourceFilesTitle};
  const Row rows[] = {
      {"DSL with a folder", {dsl}, res, true, both, {dsl, res}},
      {"DSL, folder cancelled", {dsl}, std::nullopt, true, both, {dsl}},
      {"MDX in capitals", {mdd, mdx}, res, true, files_only, {mdd, mdx}},
      {"no folder wanted", {dsl}, res, false, files_only, {dsl}},
  };
  for (const auto& row : rows) {
    // A new framework for each row, since titles gather over its lifetime and are compared as a
    // whole.
    testing::MemoryFramework framework(folder_.path());
    framework.answer_dialogs(row.files, row.folder);
    EXPECT_EQ(pick(framework, row.include), row.paths) << row.name;
    EXPECT_EQ(framework.titles(), row.titles) << row.name;
  }
}

}  // namespace
}  // namespace vorlane_desktop::module_service
