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

}  // namespace
}  // namespace vorlane_updater::testing
