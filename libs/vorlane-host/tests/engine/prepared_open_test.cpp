#include <gtest/gtest.h>

#include <optional>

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
  reader.reset();
  EXPECT_TRUE(prepare(root_));
}

}  // namespace
}  // namespace vorlane_host::testing
