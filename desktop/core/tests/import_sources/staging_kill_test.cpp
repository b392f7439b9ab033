#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "vorlane_desktop/import_sources/mdx.hpp"
#include "vorlane_desktop/import_sources/zip_source.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "zip_fixture.hpp"

namespace vorlane_desktop::import_sources {
namespace {

namespace stdfs = std::filesystem;
using vorlane_host::testing::write_text;

// One staging operation run into a fresh workspace, and the named step the
// process dies at.
struct KillStep {
  std::string step;
  std::function<bool(const stdfs::path& source_folder, const stdfs::path& workspace)> stage;
  // What the kill must have left in the workspace, relative to it: proof it
  // landed at that step and not before.
  std::string left;
};

bool stage_zip(const stdfs::path& sources, const stdfs::path& workspace) {
  const std::atomic<bool> closed{false};
  return prepare_zip(sources / "dicts.zip", workspace, 0, std::nullopt, closed).has_value();
}

bool stage_mdx(const stdfs::path& sources, const stdfs::path& workspace) {
  const std::atomic<bool> closed{false};
  return mdx::prepare(sources / "dict.mdx", {}, std::nullopt, workspace, closed).has_value();
}

// Every regular file under `folder`, relative to it.
std::set<std::string> files_under(const stdfs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

std::vector<stdfs::path> workspaces_in(const stdfs::path& staging) {
  std::vector<stdfs::path> found;
  for (const auto& entry : stdfs::directory_iterator(staging))
    if (entry.path().filename().string().starts_with(".source-")) found.push_back(entry.path());
  return found;
}

// A profile with one dictionary imported, and the sources a killed staging
// reads: a ZIP written by libzip and an MDX with a volume and a style sheet.
class StagingKillTest : public vorlane_host::testing::EngineTest {
 protected:
  void SetUp() override {
    open();
    keeper_ = import_ready();
    close();
    sources_ = folder_ / "sources";
    stdfs::create_directories(sources_);
    ASSERT_TRUE(testing::write_with_libzip(
        sources_ / "dicts.zip", {{.name = "a.dsl", .content = "#NAME \"a\"\n"},
                                 {.name = "b/b.dsl", .content = std::string(70'000, 'b')}}));
    write_text(sources_ / "dict.mdx", "mdx main");
    write_text(sources_ / "dict.mdd", "volume");
    write_text(sources_ / "dict.css", "body{}");
  }

  // The child: opens the engine, makes a workspace and stages into it until
  // the kill at `row.step`. It never returns into the test framework.
  [[noreturn]] void run_child(const KillStep& row) {
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.stop_at_step(row.step);
    auto host = vorlane_host::Host::open_prepared(vorlane_host::ProfileHandle{root_, {}, {}}, true,
                                                  executor_);
    if (!host) _exit(2);
    auto workspace = host->import_workspace();
    if (!workspace) _exit(3);
    _exit(row.stage(sources_, workspace->path()) ? 0 : 4);
  }

  stdfs::path sources_;
};

TEST_F(StagingKillTest, TheNextOpeningSweepsTheWorkspaceOfAStagingKilledAtEachStep) {
  const KillStep rows[] = {{"staging.zip.written", stage_zip, ""},
                           {"staging.zip.renamed", stage_zip, "archive-0.zip"},
                           {"staging.mdx.copied", stage_mdx, "mdx-input/dict.mdx"}};
  const auto sources_before = files_under(sources_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) run_child(row);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const auto left = workspaces_in(root_ / "staging");
    ASSERT_EQ(left.size(), 1u);
    const auto files = files_under(left.front());
    if (row.left.empty()) {
      // Killed before the rename: only the flushed temporary, no final name.
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(files.begin()->starts_with(".tmp")) << *files.begin();
    } else {
      EXPECT_TRUE(files.contains(row.left));
    }

    open();
    EXPECT_TRUE(workspaces_in(root_ / "staging").empty());
    check_library(row.step, keeper_);
    close();
    EXPECT_EQ(files_under(sources_), sources_before);
  }
}

}  // namespace
}  // namespace vorlane_desktop::import_sources
