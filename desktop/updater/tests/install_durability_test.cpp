#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_updater::testing {
namespace {

using vorlane_testing::FaultFileSystem;

bool no_temporaries(const std::filesystem::path& root) {
  for (const auto& name : names_in(root / "versions")) {
    if (name.starts_with(".tmp-")) return false;
  }
  for (const auto& name : names_in(root)) {
    if (name.starts_with(".link-")) return false;
  }
  return true;
}

std::size_t calls_of_one_install() {
  InstallFixture fixture;
  const auto layout = fixture.layout();
  FaultFileSystem counting;
  const vorlane_model::fs::ScopedFileSystem installed(counting);
  EXPECT_TRUE(install_archive(layout, fixture.request()));
  return counting.calls();
}

// Whichever call fails, `current` names a whole build, and a failed
// installation leaves no temporary behind; the next one succeeds.
TEST(InstallDurabilityTest, FailingEachCallInTurnKeepsAWholeCurrentBuild) {
  const std::size_t calls = calls_of_one_install();
  ASSERT_GT(calls, 40U);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth));
    InstallFixture fixture;
    FaultFileSystem faults;
    std::optional<vorlane_model::error::AppError> failure;
    const auto layout = fixture.layout();
    {
      const vorlane_model::fs::ScopedFileSystem installed(faults);
      faults.fail_call(nth, EIO);
      auto outcome = install_archive(layout, fixture.request());
      if (!outcome) failure = outcome.error();
    }
    ASSERT_TRUE(fixture.current_is_whole()) << link_target(fixture.root, "current");
    if (failure && link_target(fixture.root, "current") == kFirstBuild) {
      EXPECT_TRUE(no_temporaries(fixture.root));
      EXPECT_EQ(names_in(fixture.root / "versions"), std::vector<std::string>{kFirstBuild});
    }
    write_tar(fixture.archive, whole_build("three"));
    ASSERT_TRUE(install_archive(fixture.layout(), fixture.third_request()));
    EXPECT_TRUE(whole_build_at(fixture.root, "1.2.0+cccccccccccc", "three"));
    EXPECT_TRUE(no_temporaries(fixture.root));
  }
}

// An installer killed at each named step: the first build until the switch,
// the new one from it on; the next installation clears what was left.
TEST(InstallDurabilityTest, AnInstallerKilledAtEachStepLeavesAWholeCurrentBuild) {
  struct Case {
    const char* step;
    const char* current;
  };
  for (const Case& c :
       {Case{"core.install.extracted", kFirstBuild}, Case{"core.install.placed", kFirstBuild},
        Case{"core.install.previous", kFirstBuild}, Case{"core.install.switched", kNextBuild}}) {
    SCOPED_TRACE(c.step);
    InstallFixture fixture;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultFileSystem faults;
      const vorlane_model::fs::ScopedFileSystem installed(faults);
      faults.stop_at_step(c.step);
      (void)install_archive(fixture.layout(), fixture.request());
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(link_target(fixture.root, "current"), c.current);
    EXPECT_TRUE(fixture.current_is_whole());
    write_tar(fixture.archive, whole_build("three"));
    ASSERT_TRUE(install_archive(fixture.layout(), fixture.third_request()));
    EXPECT_EQ(link_target(fixture.root, "previous"), c.current);
    EXPECT_TRUE(no_temporaries(fixture.root));
    EXPECT_EQ(names_in(fixture.root / "versions").size(), 2U);
  }
}

// One byte through a pipe, 0 when the other end closed first.
char read_byte(int fd) {
  char byte = 0;
  return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

// Two installers in two processes at once: the second waits for the
// first's lock, so it neither removes the first's unpacked `.tmp-` folder
// (its clean-up removes every folder no link names) nor the first's new
// build; both succeed, one after the other.
TEST(InstallDurabilityTest, ASecondInstallerWaitsForTheFirst) {
  InstallFixture fixture;
  const auto second_archive = fixture.folder / "third.tar.gz";
  write_tar(second_archive, whole_build("three"));
  int paused[2];
  int resume[2];
  ASSERT_EQ(::pipe(paused), 0);
  ASSERT_EQ(::pipe(resume), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // Holds still with its build unpacked into versions/.tmp-XXXXXX.
    FaultFileSystem faults;
    const vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.at_step("core.install.extracted", [&] {
      (void)::write(paused[1], "p", 1);
      (void)read_byte(resume[0]);
    });
    ::_exit(install_archive(fixture.layout(), fixture.request()) ? 0 : 1);
  }
  ASSERT_EQ(read_byte(paused[0]), 'p');
  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    ::_exit(install_archive(fixture.layout(), {second_archive, "1.2.0", std::string(64, 'c'), {}})
                ? 0
                : 1);
  }
  // Without the lock the second is done in a few milliseconds; with it, it
  // is still waiting when the first goes on.
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 40 && ended == 0; ++wait) {
    ended = ::waitpid(second, &status, WNOHANG);
    if (ended == 0) ::usleep(50'000);
  }
  EXPECT_EQ(ended, 0) << "the second installer did not wait";
  ASSERT_EQ(::write(resume[1], "r", 1), 1);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first installer failed";
  if (ended == 0) {
    ASSERT_EQ(::waitpid(second, &status, 0), second);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second installer failed";
  for (int fd : {paused[0], paused[1], resume[0], resume[1]}) ::close(fd);
  EXPECT_EQ(link_target(fixture.root, "current"), "1.2.0+cccccccccccc");
  EXPECT_EQ(link_target(fixture.root, "previous"), kNextBuild);
  EXPECT_TRUE(whole_build_at(fixture.root, "1.2.0+cccccccccccc", "three"));
  EXPECT_TRUE(whole_build_at(fixture.root, kNextBuild, "two"));
  EXPECT_TRUE(no_temporaries(fixture.root));
}

}  // namespace
}  // namespace vorlane_updater::testing
