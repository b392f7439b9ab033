/*
 * Checks how command-line arguments become an entry mode and what running a restore reports. The
 * parsing tests hand read_command_line an argument vector without the program name and inspect the
 * variant it returns. The restore tests call run_restore_mode directly with a temporary folder and
 * a string stream, so status and error text are observed without a process or a window.
 */
#include "vorlane_desktop/shell/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vorlane_desktop/shell/restore_mode.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

using namespace vorlane_desktop::shell;

struct ModeCase {
  const char* name;
  std::vector<std::string> arguments;
  // "start", "missing profile", "missing backup" or "restore".
  std::string expected;
};

// Folds the variant into one word for the table below. Any alternative not tested here reads as
// "restore", so a new one needs its own branch.
std::string describe(const EntryMode& mode) {
  if (std::holds_alternative<StartApplication>(mode)) return "start";
  if (auto* missing = std::get_if<MissingRestoreArgument>(&mode))
    return missing->message == kMissingProfileMessage ? "missing profile" : "missing backup";
  return "restore";
}

TEST(CommandLine, OnlyAnExactFirstSwitchSelectsRestoreMode) {
  const std::vector<ModeCase> cases = {
      {"no arguments", {}, "start"},
      {"other argument", {"--automation"}, "start"},
      {"switch second", {"--automation", "--restore-profile", "p", "b"}, "start"},
      {"switch with a value", {"--restore-profile=p", "b"}, "start"},
      {"switch alone", {"--restore-profile"}, "missing profile"},
      {"no backup", {"--restore-profile", "p"}, "missing backup"},
      {"both paths", {"--restore-profile", "p", "b"}, "restore"},
      {"a third path", {"--restore-profile", "p", "b", "ignored"}, "restore"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(read_command_line(c.arguments)), c.expected) << c.name;
}

TEST(CommandLine, RestorePathsKeepTheirBytes) {
  // Neither 0xff 0xfe nor 0xc3 followed by "(" is valid UTF-8, so a path passed through a text
  // conversion would not compare equal.
  const std::string profile = "/tmp/prof\xff\xfe";
  const std::string backup = "/tmp/back\xc3(";
  std::vector<std::string> arguments = {"--restore-profile", profile, backup, "x"};
  auto mode = read_command_line(arguments);
  auto* restore = std::get_if<RestoreProfile>(&mode);
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->profile.native(), profile);
  EXPECT_EQ(restore->backup.native(), backup);
}

TEST(RestoreMode, FailurePrintsTheErrorTextAndAnswersOne) {
  vorlane_testing::TestFolder folder;
  std::ostringstream err;
  int status = run_restore_mode({folder / "profile", folder / "no-backup"}, err);
  EXPECT_EQ(status, kExitFailure);
  const auto text = err.str();
  // "code: message" and one line feed, nothing else.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The first line feed is also the last character, which leaves room for one line only: "a: b\n"
  // has size 5 and its feed at 4.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_NE(text.find(": "), std::string::npos);
}

TEST(RestoreMode, SuccessPrintsNothingAndAnswersZero) {
  vorlane_testing::TestFolder folder;
  const auto profile = folder / "profile";
  auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "0.4.20", "x86_64-unknown-linux-gnu");
  ASSERT_TRUE(capabilities);
  // Declared outside the block so that the path outlives `prepared`, whose hold on the profile
  // must end before the restore runs.
  std::filesystem::path backup;
  {
    auto prepared =
        vorlane_host::profile_upgrade::prepare_profile_upgrade(profile, *capabilities, {});
    ASSERT_TRUE(prepared) << prepared.error().text();
    auto made = vorlane_host::profile_upgrade::backup_locked(prepared->path, *capabilities, {});
    ASSERT_TRUE(made) << made.error().text();
    backup = made->folder;
  }
  std::ostringstream err;
  EXPECT_EQ(run_restore_mode({profile, backup}, err), kExitSuccess);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
