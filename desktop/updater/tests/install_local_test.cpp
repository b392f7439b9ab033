/*
 * Runs the local install script against small stub CMake projects and checks the folders and links
 * it leaves. configure_build prepares a build tree whose files carry a marker, install_local runs
 * the script on it, and the tests then read the links to learn which marker is current and which
 * is previous. The names of version folders are taken from the links and not written out here, so
 * only their form is checked.
 */
#include <gtest/gtest.h>

#include "release_archive.hpp"
#include "vorlane_testing/test_folder.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_updater::testing {
namespace {

const std::string kScript = VORLANE_INSTALL_LOCAL;

// A build tree whose `cmake --install` gives bin/vorlane printing `marker`
// and one starter, as the program's build does.
void configure_build(const std::filesystem::path& folder, const std::string& marker) {
  // A second call with the same folder overwrites the sources and configures the same tree again,
  // so the build's path stays while what it installs changes.
  std::filesystem::create_directories(folder / "source");
  write_text(folder / "source/vorlane", "#!/bin/sh\necho " + marker + "\n");
  write_text(folder / "source/reader.vlmod", "starter of " + marker);
  write_text(folder / "source/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.20)\nproject(stub NONE)\n"
             "install(PROGRAMS vorlane DESTINATION bin)\n"
             "install(FILES reader.vlmod DESTINATION share/vorlane/starter)\n");
  // Configuring is enough, as the project names no language and has nothing to compile. ASSERT
  // needs a void function, and its failure leaves this helper, not the calling test.
  ASSERT_EQ(run_shell("cmake -S '" + (folder / "source").string() + "' -B '" +
                      (folder / "build").string() + "' >/dev/null"),
            0);
}

// Gives the script's status, 0 for success. `options` goes into the command line as it stands, so
// the caller quotes any path in it.
int install_local(const std::filesystem::path& root, const std::filesystem::path& build,
                  const std::string& options = "") {
  return run_shell("'" + kScript + "' " + options + " '" + root.string() + "' '" + build.string() +
                   "' >/dev/null");
}

TEST(InstallLocalTest, LaysABuildOutAndKeepsThePreviousOne) {
  vorlane_testing::TestFolder folder;
  const auto root = folder / "root";
  configure_build(folder.path(), "one");
  ASSERT_EQ(install_local(root, folder / "build"), 0);
  const auto first = link_target(root, "current");
  ASSERT_TRUE(is_version_folder_name(first)) << first;
  EXPECT_TRUE(whole_build_at(root, first, "one"));
  EXPECT_EQ(Layout::of_program(root / "current/bin/vorlane").value().root(),
            std::filesystem::canonical(root));
  // The same build again changes nothing.
  ASSERT_EQ(install_local(root, folder / "build"), 0);
  EXPECT_EQ(link_target(root, "current"), first);
  // Laying the same build out twice must not make it its own previous one, which would leave
  // nothing older to go back to.
  EXPECT_EQ(link_target(root, "previous"), "");
  // A changed build gets a folder of its own; the first becomes previous.
  configure_build(folder.path(), "two");
  ASSERT_EQ(install_local(root, folder / "build"), 0);
  const auto second = link_target(root, "current");
  EXPECT_NE(second, first);
  EXPECT_TRUE(whole_build_at(root, second, "two"));
  EXPECT_EQ(link_target(root, "previous"), first);
  configure_build(folder.path(), "three");
  ASSERT_EQ(install_local(root, folder / "build"), 0);
  EXPECT_EQ(link_target(root, "previous"), second);
  // Three different builds were laid out by now; "one" is named by neither link, so its folder is
  // gone.
  EXPECT_EQ(names_in(root / "versions").size(), 2U);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"current", "previous", "versions"}));
  EXPECT_NE(install_local(root, folder / "missing-build"), 0);
  EXPECT_EQ(names_in(root / "versions").size(), 2U);
}

// --program lays another program out as bin/vorlane, executable, beside the
// build's resources; a program that is not there lays nothing out.
TEST(InstallLocalTest, LaysAnotherProgramOutInPlaceOfTheBuildsOwn) {
  vorlane_testing::TestFolder folder;
  const auto root = folder / "root";
  configure_build(folder.path(), "one");
  const std::string program = "#!/bin/sh\necho other\n";
  write_text(folder / "other", program);
  std::filesystem::permissions(folder / "other", std::filesystem::perms(0755));
  ASSERT_EQ(
      install_local(root, folder / "build", "--program '" + (folder / "other").string() + "'"), 0);
  const auto laid_out = root / "versions" / link_target(root, "current");
  EXPECT_EQ(read_text(laid_out / "bin/vorlane"), program);
  // The mask keeps the nine read, write and execute bits and drops setuid, setgid and sticky from
  // the comparison.
  EXPECT_EQ(
      std::filesystem::status(laid_out / "bin/vorlane").permissions() & std::filesystem::perms::all,
      std::filesystem::perms(0755));
  EXPECT_EQ(read_text(laid_out / "share/vorlane/starter/reader.vlmod"), "starter of one");
  // A root of its own, so a `current` found there could only come from this failed call.
  EXPECT_NE(install_local(folder / "second", folder / "build",
                          "--program '" + (folder / "missing").string() + "'"),
            0);
  EXPECT_FALSE(std::filesystem::exists(folder / "second/current"));
}

}  // namespace
}  // namespace vorlane_updater::testing
