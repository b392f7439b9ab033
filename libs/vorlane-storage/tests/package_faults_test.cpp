// Publication and verification with every file-system call failed in turn,
// and publication stopped by SIGKILL at each of its steps: afterwards the
// store holds every earlier version intact, and the new one is either
// published whole or still prepared whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "package_fixture.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/package/package_store.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_storage::package {
namespace {

using testing::build_package;
using vorlane_model::error::Result;
using vorlane_model::fs::ScopedFileSystem;
using vorlane_testing::FaultFileSystem;
using vorlane_testing::TestFolder;
namespace stdfs = std::filesystem;

struct Errno {
  int number;
  const char* code;
};
constexpr Errno kErrnos[] = {{EIO, "io_error"}, {ENOSPC, "disk_full"}};

bool verifies(const stdfs::path& package) {
  auto reader = PackageReader::open(package);
  return reader && reader->verify();
}

// A profile with "v1" published and "v2" prepared in staging. Built once and
// copied for every run: building flushes every file, copying does not.
struct Profile {
  TestFolder folder;
  PackageStore store = PackageStore::open(folder.path()).value();
  PreparedPackage prepared;

  Profile() {
    static const Template original;
    stdfs::copy(original.folder.path(), folder.path(), stdfs::copy_options::recursive);
    prepared = {folder / "staging" / "v2", original.prepared.manifest};
  }

  stdfs::path published(const char* version) const {
    return folder / "packages" / "dict" / version;
  }

  // v1 intact; v2 in exactly one place, whole.
  void expect_consistent(const std::string& trace) const {
    SCOPED_TRACE(trace);
    EXPECT_TRUE(verifies(published("v1")));
    bool in_store = stdfs::exists(stdfs::symlink_status(published("v2")));
    bool in_staging = stdfs::exists(stdfs::symlink_status(prepared.path));
    EXPECT_NE(in_store, in_staging);
    EXPECT_TRUE(verifies(in_store ? published("v2") : prepared.path));
  }

 private:
  struct Template {
    TestFolder folder;
    PreparedPackage prepared;
    Template() {
      auto store = PackageStore::open(folder.path());
      auto first = build_package(folder / "staging" / "v1", "dict", "v1", {"cat"}, {{"a", "one"}});
      EXPECT_TRUE(store->publish(first));
      prepared = build_package(folder / "staging" / "v2", "dict", "v2", {"cat", "dog"},
                               {{"a", "one"}, {"b", "two"}});
      // The builder's copies of the resource sources are no part of a profile.
      stdfs::remove_all(folder / "staging" / "v1-src");
      stdfs::remove_all(folder / "staging" / "v2-src");
    }
  };
};

std::size_t count_calls(const std::function<void()>& run) {
  FaultFileSystem counting;
  ScopedFileSystem installed(counting);
  run();
  return counting.calls();
}

TEST(PackageFaultsTest, PublicationSurvivesEveryFailedCall) {
  std::size_t total = 0;
  {
    Profile profile;
    total = count_calls([&] { ASSERT_TRUE(profile.store.publish(profile.prepared)); });
  }
  ASSERT_GT(total, 10u);
  for (const Errno e : kErrnos) {
    for (std::size_t nth = 1; nth <= total; ++nth) {
      std::string trace = std::string(e.code) + " at call " + std::to_string(nth);
      Profile profile;
      FaultFileSystem faults;
      faults.fail_call(nth, e.number);
      Result<PreparedPackage> outcome = vorlane_model::error::fail("unset", "");
      {
        ScopedFileSystem installed(faults);
        outcome = profile.store.publish(profile.prepared);
      }
      if (!outcome) {
        EXPECT_EQ(outcome.error().code, e.code) << trace;
      } else {
        EXPECT_TRUE(verifies(profile.published("v2"))) << trace;
      }
      profile.expect_consistent(trace);
    }
  }
}

TEST(PackageFaultsTest, VerificationFailsWithTheCallsErrorAndChangesNothing) {
  TestFolder folder;
  auto prepared = build_package(folder / "pkg", "dict", "v1", {"cat"}, {{"a", "one"}, {"b", "2"}});
  auto open_and_verify = [&]() -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(auto reader, PackageReader::open(prepared.path));
    return reader.verify();
  };
  std::size_t total = count_calls([&] { ASSERT_TRUE(open_and_verify()); });
  ASSERT_GT(total, 10u);
  for (const Errno e : kErrnos) {
    for (std::size_t nth = 1; nth <= total; ++nth) {
      FaultFileSystem faults;
      faults.fail_call(nth, e.number);
      Result<void> outcome;
      {
        ScopedFileSystem installed(faults);
        outcome = open_and_verify();
      }
      ASSERT_FALSE(outcome) << e.code << " at call " << nth;
      EXPECT_EQ(outcome.error().code, e.code) << nth;
      EXPECT_TRUE(verifies(prepared.path)) << nth;
    }
  }
}

TEST(PackageFaultsTest, PublicationKilledAtEachStepLosesNothing) {
  for (const char* step : {"publish.verified", "publish.renaming", "publish.renamed"}) {
    Profile profile;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultFileSystem faults;
      faults.stop_at_step(step);
      ScopedFileSystem installed(faults);
      (void)profile.store.publish(profile.prepared);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << step;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    profile.expect_consistent(step);
    bool published = stdfs::exists(profile.published("v2"));
    EXPECT_EQ(published, std::string(step) == "publish.renamed") << step;
  }
}

}  // namespace
}  // namespace vorlane_storage::package
