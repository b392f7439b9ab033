/*
 * Forks a child that takes a file lock and calls relaunch, then judges it from the parent by what
 * the new program leaves: its exit status and a file of its arguments.
 */
#include "vorlane_updater/relaunch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "release_archive.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_updater {
namespace {

using testing::read_text;
using testing::write_text;

// The new build gets the same arguments and finds the old run's lock free,
// even one held through a descriptor opened without close-on-exec.
TEST(RelaunchTest, StartsTheProgramWithTheSameArgumentsAndNoDescriptorsLeft) {
  vorlane_testing::TestFolder folder;
  const auto program = folder / "vorlane";
  const auto lock = folder / "host.lock";
  // Each argument is written with a bar after it, so the empty third one shows as the second bar
  // in "--profile|a b||". flock -n then exits non-zero at once if the lock is still held.
  write_text(program, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (folder / "args").string() +
                          "'\nexec flock -n '" + lock.string() + "' true\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);  // no O_CLOEXEC
    // Codes 90 and 91 tell a failed lock from a relaunch that returned; _exit keeps the child out
    // of the test runner's exit path.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(90);
    (void)relaunch(program, {"--profile", "a b", ""});
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_text(folder / "args"), "--profile|a b||");
}

TEST(RelaunchTest, AProgramThatCannotStartIsAnError) {
  vorlane_testing::TestFolder folder;
  EXPECT_EQ(relaunch(folder / "missing", {}).error().code, "file_not_found");
}

}  // namespace
}  // namespace vorlane_updater
