#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../trust/trust_fixture.hpp"
#include "manager_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::installer::testing {
namespace {

namespace stdfs = std::filesystem;

void touch(const stdfs::path& path) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << "left over";
}

// What an ended run may leave behind: an extraction folder of an
// unfinished installation, a partial download, caching's temporary file.
// Beside them a cached package and a file of unknown purpose, which stay.
struct Leftovers {
  explicit Leftovers(const stdfs::path& root) : root(root) {
    touch(root / "staging/op-1/.tmpAb3xYz/payload/panel.js");
    touch(root / "staging/stray-file");
    touch(root / "downloads" / (std::string(64, 'a') + ".part"));
    touch(root / "downloads/.tmpQ9w8E7");
    touch(root / "downloads" / (std::string(64, 'b') + ".vlmod"));
    touch(root / "downloads/notes.txt");
  }
  void expect_cleared() const {
    EXPECT_TRUE(stdfs::is_empty(root / "staging"));
    EXPECT_FALSE(stdfs::exists(root / "downloads" / (std::string(64, 'a') + ".part")));
    EXPECT_FALSE(stdfs::exists(root / "downloads/.tmpQ9w8E7"));
    EXPECT_TRUE(stdfs::exists(root / "downloads" / (std::string(64, 'b') + ".vlmod")));
    EXPECT_TRUE(stdfs::exists(root / "downloads/notes.txt"));
  }
  stdfs::path root;
};

TEST_F(ManagerTest, OpenCreatesTheModuleRoot) {
  auto manager = open();
  ASSERT_TRUE(manager);
  for (const auto* name : {"manager.lock", "registry.sqlite", "downloads", "staging", "versions"})
    EXPECT_TRUE(stdfs::exists(root() / name)) << name;
  EXPECT_EQ(manager->store().root(), stdfs::canonical(root()));
  auto stored = manager->db()->trust_documents();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, manager->trusted()->documents());
}

TEST_F(ManagerTest, SecondOpenFailsWhileTheFirstLives) {
  auto first = open();
  ASSERT_TRUE(first);
  expect_error(try_open(), "module_registry_in_use",
               "Registry уже открыт другим экземпляром Vorlane");
  first.reset();
  EXPECT_TRUE(try_open());
}

TEST_F(ManagerTest, OpenFromAnotherProcessFailsWhileTheFirstLives) {
  auto first = open();
  ASSERT_TRUE(first);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto second = try_open();
    _exit(!second && second.error().code == "module_registry_in_use" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Nothing but this manager can own what lies in staging/ and the transient
// files of downloads/ once it holds manager.lock.
TEST_F(ManagerTest, OpenClearsWhatUnfinishedOperationsLeft) {
  ASSERT_TRUE(open());
  const Leftovers leftovers(root());
  auto manager = open();
  ASSERT_TRUE(manager);
  leftovers.expect_cleared();
}

// A registry whose trust documents were signed by another root key (a
// module root made by a build with other keys) is refused, not replaced.
TEST_F(ManagerTest, StoredTrustOfAnotherRootStopsTheOpen) {
  const vorlane_modules_testing::TestKey other_root(std::uint8_t{77});
  auto foreign = trust::TrustStore::production(other_root.public_key());
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(trust::testing::apply(
      *foreign,
      vorlane_modules_testing::sign_document(
          vorlane_modules_testing::document_text(trust::testing::document(1)), other_root)));
  ASSERT_TRUE(try_open(std::move(*foreign)));
  expect_error(try_open(), "trust_signature_invalid",
               "Подпись сохранённого доверия не подтверждена");
  // The failed open left nothing locked.
  auto again = try_open();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "trust_signature_invalid");
}

// Each file call of open failing in turn: an error comes back, nothing stays
// locked, and the next open clears the leftovers.
TEST_F(ManagerTest, OpenSurvivesEveryFailingFileCall) {
  ASSERT_TRUE(open());
  vorlane_testing::FaultFileSystem faults;
  std::size_t calls = 0;
  {
    const Leftovers leftovers(root());
    vorlane_model::fs::ScopedFileSystem scoped(faults);
    ASSERT_TRUE(open());
    calls = faults.calls();
  }
  ASSERT_GT(calls, 5u);
  std::size_t failed_opens = 0;
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    const Leftovers leftovers(root());
    {
      vorlane_model::fs::ScopedFileSystem scoped(faults);
      faults.clear_faults();
      faults.fail_call(nth, EIO);
      auto failed = try_open();
      if (!failed) {
        ++failed_opens;
        const auto& code = failed.error().code;
        EXPECT_TRUE(code == "io_error" || code == "module_registry_in_use") << failed.error();
      }
    }
    auto reopened = try_open();
    ASSERT_TRUE(reopened) << reopened.error();
    leftovers.expect_cleared();
  }
  EXPECT_GT(failed_opens, calls / 2);
}

}  // namespace
}  // namespace vorlane_modules::installer::testing
