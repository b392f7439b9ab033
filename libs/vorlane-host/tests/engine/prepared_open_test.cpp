/*
 * Checks two things a running engine shows to the outside: the lock on its profile and the names
 * of its threads. The lock test moves a prepared profile into the host, then tries to prepare the
 * same folder again after each step that could have released it. The thread test polls the
 * process's own task list, because the names appear some time after opening.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine_fixture.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"

namespace vorlane_host::testing {
namespace {

vorlane_model::error::Result<profile_upgrade::PreparedProfile> prepare(
    const std::filesystem::path& root) {
  auto capabilities =
      vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.4.0", "x86_64-linux-gnu");
  EXPECT_TRUE(capabilities);
  return profile_upgrade::prepare_profile_upgrade(root, *capabilities, {});
}

// A second preparation serves as the probe for the lock. ASSERT_FALSE returns only from this
// helper, so the calling test goes on after a failure here.
void expect_in_use(const std::filesystem::path& root) {
  auto refused = prepare(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "profile_in_use");
  EXPECT_EQ(refused.error().message, "Профиль занят другой операцией");
}

TEST_F(EngineTest, APreparedProfileStaysLockedWhileTheEngineStateLives) {
  auto prepared = prepare(root_);
  ASSERT_TRUE(prepared) << prepared.error();
  auto opened = Host::open_prepared(std::move(*prepared), true, executor_);
  ASSERT_TRUE(opened) << opened.error();
  host_.emplace(std::move(*opened));
  EXPECT_TRUE(std::filesystem::equivalent(host().inner()->root, root_));
  expect_in_use(root_);

  // An article reader keeps the engine state, and so the locks.
  std::optional<library::LibraryService> reader(host().library());
  close();
  expect_in_use(root_);
  // With the host closed, the reader is the last holder, so the same probe now has to succeed.
  reader.reset();
  EXPECT_TRUE(prepare(root_));
}

std::set<std::string> thread_names() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread can end between the listing and this read; its line then cannot be read and it is
    // skipped.
    if (std::getline(comm, name)) names.insert(name);
  }
  return names;
}

// Each thread names itself, once it runs.
TEST_F(EngineTest, TheEngineThreadsCarryTheirNames) {
  open();
  // Ten seconds is only the upper bound: the loop ends as soon as both names are present.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto names = thread_names();
  while ((!names.contains("vorlane-jobs") || !names.contains("vorlane-typos")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    names = thread_names();
  }
  EXPECT_TRUE(names.contains("vorlane-jobs"));
  EXPECT_TRUE(names.contains("vorlane-typos"));
}

}  // namespace
}  // namespace vorlane_host::testing
