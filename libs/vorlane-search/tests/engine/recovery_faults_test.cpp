// Quarantine of a damaged index file and the rebuild of the typo index, with
// every file-system call failed in turn and the process killed at every
// named step: afterwards the damaged bytes are still somewhere a user can
// find them, a later recovery succeeds, and the other index is untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/search/search_assistance.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_search::index {
namespace {

using testing::article;
using testing::MemorySource;
using testing::TestFolder;
using vorlane_model::fs::ScopedFileSystem;
using vorlane_testing::FaultFileSystem;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// How many files in the folder and in its `recovery/` hold `bytes`.
std::size_t copies_of(const std::filesystem::path& folder, const std::string& bytes) {
  std::size_t copies = 0;
  for (const auto& place : {folder, folder / "recovery"}) {
    if (!std::filesystem::is_directory(place)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(place)) {
      if (entry.is_regular_file() && read_file(entry.path()).find(bytes) != std::string::npos)
        ++copies;
    }
  }
  return copies;
}

// Runs `operation` with the `nth` file-system call failing (0: none) and
// returns how many calls it made.
std::size_t run_failing(std::size_t nth, const std::function<void()>& operation) {
  FaultFileSystem faults;
  if (nth > 0) faults.fail_call(nth, EIO);
  {
    ScopedFileSystem installed(faults);
    operation();
  }
  return faults.calls();
}

// Runs `operation` in a child killed at the step `name`; true when it died
// there.
bool killed_at(const std::string& name, const std::function<void()>& operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    FaultFileSystem faults;
    faults.stop_at_step(name);
    ScopedFileSystem installed(faults);
    operation();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

const std::string kDamage(4096, 'x');

void write_damaged_index(const std::filesystem::path& folder) {
  std::ofstream(folder / "search.sqlite", std::ios::binary) << kDamage;
}

void expect_recovered(const TestFolder& folder) {
  EXPECT_EQ(copies_of(folder.path(), kDamage), 1u);
  auto index = SearchIndex::open_recoverable(folder.path());
  ASSERT_TRUE(index.has_value()) << index.error().text();
  EXPECT_EQ((*index)->active_generation(), "initial");
  EXPECT_EQ(copies_of(folder.path(), kDamage), 1u);
  EXPECT_NE(read_file(folder / "search.sqlite"), kDamage);
}

TEST(IndexRecoveryFaults, EveryFailedCallLeavesTheDamagedFileFoundAndRecoverable) {
  std::size_t calls = 0;
  {
    TestFolder folder;
    write_damaged_index(folder.path());
    calls = run_failing(0, [&] { ASSERT_TRUE(SearchIndex::open_recoverable(folder.path())); });
    ASSERT_GT(calls, 0u);
  }
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    TestFolder folder;
    write_damaged_index(folder.path());
    run_failing(nth, [&] {
      auto index = SearchIndex::open_recoverable(folder.path());
      if (!index) {
        EXPECT_EQ(index.error().code, "io_error");
      }
    });
    expect_recovered(folder);
  }
}

TEST(IndexRecoveryFaults, AKillAtEveryMoveLeavesTheDamagedFileFoundAndRecoverable) {
  for (const char* step : {"quarantine-move"}) {
    SCOPED_TRACE(step);
    TestFolder folder;
    write_damaged_index(folder.path());
    ASSERT_TRUE(killed_at(step, [&] { (void)SearchIndex::open_recoverable(folder.path()); }));
    expect_recovered(folder);
  }
}

// A typo file of another schema version is moved aside and rebuilt; the
// search index and its generations stay as they were.
class TypoScene {
 public:
  TypoScene() {
    index_ = *SearchIndex::open(folder_.path());
    auto old_generation = *index_->begin_generation();
    generation_ = *index_->begin_generation();
    MemorySource source("a", "1", "A", {article("e1", {"word"}), article("e2", {"ward"})});
    for (const auto& generation : {old_generation, generation_}) {
      testing::build_both(*index_, source, generation);
    }
    EXPECT_TRUE(index_->activate_complete_generation(generation_, versions_).has_value());
    {
      auto foreign = vorlane_storage::sqlite::Connection::open(index_->typo_path());
      EXPECT_TRUE(foreign.has_value());
      EXPECT_TRUE(foreign
                      ->execute_batch("PRAGMA user_version=1;CREATE TABLE marker(x);"
                                      "INSERT INTO marker VALUES('" +
                                      foreign_ + "');")
                      .has_value());
    }
  }

  vorlane_model::error::Result<void> refresh() {
    return index_->refresh_typo_index(versions_, cancel_);
  }

  void expect_consistent() {
    EXPECT_EQ(testing::scalar(*index_, "SELECT count(*) FROM generations"), 3);
    EXPECT_EQ(testing::scalar(*index_, "SELECT count(*) FROM documents"), 4);
    EXPECT_EQ(testing::scalar(*index_, "SELECT count(*) FROM fulltext"), 4);
    EXPECT_EQ(*index_->active_generation(), generation_);
    EXPECT_EQ(copies_of(folder_.path(), foreign_), 1u);
    ASSERT_TRUE(refresh().has_value());
    auto assistance = index_->typo_suggestions(generation_, versions_, 1, "wrod", cancel_);
    ASSERT_EQ(assistance.suggestions.size(), 1u);
    EXPECT_EQ(assistance.suggestions[0].query, "word");
    EXPECT_EQ(copies_of(folder_.path(), foreign_), 1u);
  }

 private:
  TestFolder folder_;
  std::shared_ptr<SearchIndex> index_;
  std::string generation_;
  std::vector<VersionKey> versions_{{"a", "1"}};
  // Bytes only the foreign file holds.
  std::string foreign_ = "typo data of another version " + std::string(64, 'q');
  vorlane_model::import::CancelToken cancel_;
};

TEST(TypoRebuildFaults, EveryFailedCallLeavesTheIndexConsistent) {
  std::size_t calls = 0;
  {
    TypoScene scene;
    calls = run_failing(0, [&] { ASSERT_TRUE(scene.refresh().has_value()); });
    ASSERT_GT(calls, 0u);
    scene.expect_consistent();
  }
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    TypoScene scene;
    run_failing(nth, [&] {
      auto outcome = scene.refresh();
      if (!outcome) {
        EXPECT_EQ(outcome.error().code, "io_error");
      }
    });
    scene.expect_consistent();
  }
}

TEST(TypoRebuildFaults, AKillAtTheMoveLeavesTheIndexConsistent) {
  TypoScene scene;
  ASSERT_TRUE(killed_at("quarantine-move", [&] { (void)scene.refresh(); }));
  scene.expect_consistent();
}

}  // namespace
}  // namespace vorlane_search::index
