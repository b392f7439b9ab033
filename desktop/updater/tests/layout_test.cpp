/*
 * Checks how a Layout is found from the path of a program, and which folder names count as
 * versions. A program must resolve to bin/vorlane inside a well-named folder under versions; then
 * the root, the links and the program to restart follow from it. Anything else is reported as an
 * updater that is not configured.
 */
#include "vorlane_updater/layout.hpp"

#include <gtest/gtest.h>

#include "release_archive.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_updater {
namespace {

using testing::lay_out_first_build;

TEST(LayoutTest, FindsTheRootFromTheResolvedProgram) {
  vorlane_testing::TestFolder folder;
  const auto root = folder / "root";
  lay_out_first_build(root, "1.0.0+0123456789ab", "one");
  // Layout answers with resolved paths, so the expected root is resolved too, in case the test
  // folder itself lies behind a link.
  const auto real_root = std::filesystem::canonical(root);
  // Started through the link, as a restart does, or by its own path.
  EXPECT_EQ(Layout::of_program(root / "current/bin/vorlane").value().root(), real_root);
  EXPECT_EQ(Layout::of_program(root / "versions/1.0.0+0123456789ab/bin/vorlane").value().root(),
            real_root);
  const auto layout = Layout::of_program(root / "current/bin/vorlane").value();
  // The path goes through `current`, not the version folder, so it leads to the new build once the
  // link is switched.
  EXPECT_EQ(layout.current_program(), real_root / "current/bin/vorlane");
  EXPECT_EQ(layout.linked_folder("current").value(), "1.0.0+0123456789ab");
  // An absent link is a good answer with no value; a link that names no version folder, as made
  // next, is an error.
  EXPECT_EQ(layout.linked_folder("previous").value(), std::nullopt);
  std::filesystem::create_symlink("/etc", root / "previous");
  EXPECT_EQ(layout.linked_folder("previous").error().code, "core_updater_unconfigured");
}

TEST(LayoutTest, AProgramOutsideTheLayoutHasNoUpdater) {
  vorlane_testing::TestFolder folder;
  const auto plain = folder / "build/bin";
  std::filesystem::create_directories(plain);
  testing::write_text(plain / "vorlane", "");
  // Has the right shape of folders, but "nohash" lacks the plus and 12 hex digits.
  std::filesystem::create_directories(folder / "versions/nohash/bin");
  testing::write_text(folder / "versions/nohash/bin/vorlane", "");
  for (const auto& program :
       {plain / "vorlane", folder / "versions/nohash/bin/vorlane", folder / "missing"}) {
    const auto layout = Layout::of_program(program);
    ASSERT_FALSE(layout) << program;
    EXPECT_EQ(layout.error().code, "core_updater_unconfigured");
    EXPECT_EQ(layout.error().message, "Не удалось настроить updater");
  }
  EXPECT_EQ(Layout::at_root(folder / "build").error().code, "core_updater_unconfigured");
}

TEST(LayoutTest, NamesVersionFolders) {
  EXPECT_EQ(version_folder_name("1.2.3-rc.1", std::string(64, 'f')), "1.2.3-rc.1+ffffffffffff");
  // The second version holds a plus of its own; only the last one parts the hash from it.
  for (const char* name : {"1.0.0+0123456789ab", "1.0.0-rc.1+build.5+0123456789ab"}) {
    EXPECT_TRUE(is_version_folder_name(name)) << name;
  }
  // Among these are an empty version, a hash in upper case or too short, and names with a leading
  // dot, a slash or a space. Refusing the dot keeps `.tmp-` folders from being taken for builds.
  for (const char* name :
       {"", "+0123456789ab", "1.0.0", "1.0.0+0123456789AB", "1.0.0+0123", ".hidden+0123456789ab",
        "../x+0123456789ab", "1 0+0123456789ab", ".tmp-abcdef"}) {
    EXPECT_FALSE(is_version_folder_name(name)) << name;
  }
}

}  // namespace
}  // namespace vorlane_updater
