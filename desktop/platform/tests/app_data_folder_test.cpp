/*
 * Checks how the data folder is derived from the values of XDG_DATA_HOME and HOME, passed in as
 * arguments so that the real environment plays no part.
 */
#include <gtest/gtest.h>

#include "vorlane_desktop_platform/app/application.hpp"

namespace vorlane_desktop::platform {
namespace {

TEST(AppDataFolder, FollowsTheXdgDataHomeRules) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* folder;
  };
  // Only an absolute XDG_DATA_HOME counts; null, empty and relative values fall back to the home
  // folder.
  const Case cases[] = {
      {"/data", "/home/u", "/data/vorlane"},
      {"/data/", "/home/u", "/data/vorlane"},
      {nullptr, "/home/u", "/home/u/.local/share/vorlane"},
      {"", "/home/u", "/home/u/.local/share/vorlane"},
      {"relative/data", "/home/u", "/home/u/.local/share/vorlane"},
  };
  for (const Case& c : cases) {
    auto folder = app_data_folder_from(c.xdg_data_home, c.home);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->lexically_normal(), std::filesystem::path(c.folder)) << c.folder;
  }
}

TEST(AppDataFolder, FailsWithoutAnAbsoluteHome) {
  // The cast gives the null the same type as the literals, which the braced list needs.
  for (const char* home : {static_cast<const char*>(nullptr), "", "home/u"}) {
    auto folder = app_data_folder_from(nullptr, home);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, "app_data_unavailable");
  }
}

}  // namespace
}  // namespace vorlane_desktop::platform
