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
#include "vorlane_storage/package/package_builder.hpp"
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

std::vector<std::string> part_files(const stdfs::path& resources) {
  std::vector<std::string> parts;
  for (const auto& e : stdfs::directory_iterator(resources))
    if (e.path().extension() == ".part") parts.push_back(e.path().filename().string());
  return parts;
}

// Every call of a resource copy failed in turn on one builder: each failure
// is reported with its own code and leaves no temporary copy, the builder
// stays usable, and the finished package holds exactly the resources whose
// copy succeeded.
TEST(PackageFaultsTest, ResourceCopySurvivesEveryFailedCall) {
  TestFolder folder;
  auto builder = PackageBuilder::create(folder / "pkg", testing::make_metadata("dict", "v1"));
  ASSERT_TRUE(builder);
  ASSERT_TRUE(builder->push(testing::make_entry("s0", "cat")));
  std::filesystem::create_directories(folder / "src");
  int next = 0;
  auto add = [&]() -> Result<void> {
    auto file = folder / "src" / std::to_string(next);
    // Larger than one copy chunk, so the copy loops.
    testing::write_file(file, std::string(100 * 1024, 'x') + std::to_string(next));
    return builder->resource({"r" + std::to_string(next++), file});
  };
  std::size_t total = count_calls([&] { ASSERT_TRUE(add()); });
  ASSERT_GT(total, 5u);
  std::uint64_t stored = 1;
  for (const Errno e : kErrnos) {
    for (std::size_t nth = 1; nth <= total; ++nth) {
      FaultFileSystem faults;
      faults.fail_call(nth, e.number);
      Result<void> outcome;
      {
        ScopedFileSystem installed(faults);
        outcome = add();
      }
      if (outcome) {
        ++stored;
      } else {
        EXPECT_EQ(outcome.error().code, e.code) << nth;
      }
      EXPECT_TRUE(part_files(folder / "pkg" / "resources").empty()) << nth;
    }
  }
  {
    FaultFileSystem full;
    full.fail_writes_after(64 * 1024);
    ScopedFileSystem installed(full);
    EXPECT_EQ(add().error().code, "disk_full");
  }
  EXPECT_TRUE(part_files(folder / "pkg" / "resources").empty());
  auto finished = std::move(*builder).finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->manifest.resources, stored);
  EXPECT_TRUE(verifies(finished->path));
}

// The builder writes its database without a journal on disk or a flush per
// commit, so what keeps a torn one out of the store is the order in `finish`:
// the database is flushed before the manifest exists. With every call of
// `finish` failed in turn, the staging folder is a whole package or one
// that publication refuses.
TEST(PackageFaultsTest, FinishFailedAtEveryCallLeavesNoTornPackage) {
  auto started = [](const stdfs::path& staging) {
    auto builder = PackageBuilder::create(staging, testing::make_metadata("dict", "v1"));
    EXPECT_TRUE(builder) << builder.error();
    for (std::uint64_t i = 0; i <= kArticlesPerCommit; ++i)
      EXPECT_TRUE(builder->push(testing::make_entry("s" + std::to_string(i), "cat")));
    return std::move(*builder);
  };
  TestFolder reference;
  auto whole = started(reference / "pkg");
  std::size_t total = count_calls([&] { ASSERT_TRUE(std::move(whole).finish()); });
  ASSERT_GT(total, 5u);
  const auto manifest = PackageReader::open(reference / "pkg").value().manifest();
  for (std::size_t nth = 1; nth <= total; ++nth) {
    TestFolder folder;
    auto store = PackageStore::open(folder.path()).value();
    auto builder = started(folder / "pkg");
    FaultFileSystem faults;
    faults.fail_call(nth, EIO);
    Result<PreparedPackage> outcome;
    {
      ScopedFileSystem installed(faults);
      outcome = std::move(builder).finish();
    }
    if (outcome) continue;
    EXPECT_EQ(outcome.error().code, "io_error") << nth;
    if (stdfs::exists(folder / "pkg" / "manifest.json")) {
      EXPECT_TRUE(verifies(folder / "pkg")) << nth;
      continue;
    }
    EXPECT_FALSE(store.publish(PreparedPackage{folder / "pkg", manifest})) << nth;
    EXPECT_FALSE(stdfs::exists(folder / "packages" / "dict" / "v1")) << nth;
  }
}

// The database and the resources folder are flushed on a thread of their own
// while the package is checked and hashed; the manifest still comes only
// after both flushes, and a failed flush ends `finish` with its error and
// no manifest.
TEST(PackageFaultsTest, FinishFlushesOnAThreadOfItsOwnBeforeTheManifest) {
  auto started = [](const stdfs::path& staging) {
    auto builder = PackageBuilder::create(staging, testing::make_metadata("dict", "v1"));
    EXPECT_TRUE(builder) << builder.error();
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(builder->push(testing::make_entry("s" + std::to_string(i), "cat")));
    return std::move(*builder);
  };
  {
    TestFolder folder;
    auto builder = started(folder / "pkg");
    FaultFileSystem recording;
    {
      ScopedFileSystem installed(recording);
      ASSERT_TRUE(std::move(builder).finish());
    }
    std::size_t flushes_before_manifest = 0;
    bool manifest_seen = false;
    for (const auto& call : recording.recorded_calls()) {
      if (call.path.find("manifest") != std::string::npos) {
        manifest_seen = true;
        break;
      }
      if (call.kind == vorlane_model::fs::FsCall::fsync) ++flushes_before_manifest;
    }
    EXPECT_TRUE(manifest_seen);
    EXPECT_EQ(flushes_before_manifest, 2u);  // the database, then the resources folder
  }
  for (std::size_t nth : {1u, 2u}) {
    for (const auto& e : kErrnos) {
      SCOPED_TRACE(std::to_string(nth) + " " + e.code);
      TestFolder folder;
      auto builder = started(folder / "pkg");
      FaultFileSystem faults;
      faults.fail_fsync(nth, e.number);
      Result<PreparedPackage> outcome;
      {
        ScopedFileSystem installed(faults);
        outcome = std::move(builder).finish();
      }
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().code, e.code);
      EXPECT_EQ(faults.injected_failures(), 1u);
      EXPECT_FALSE(stdfs::exists(folder / "pkg" / "manifest.json"));
      EXPECT_FALSE(PackageReader::open(folder / "pkg"));
    }
  }
}

// A build killed after its first commits leaves a database on disk but no
// package: nothing opens it as one and publication refuses it.
TEST(PackageFaultsTest, BuildKilledWhilePushingIsNeverPublished) {
  TestFolder folder;
  auto store = PackageStore::open(folder.path()).value();
  TestFolder reference;
  const auto manifest = testing::build_package(reference / "pkg", "dict", "v1", {"cat"}).manifest;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto builder = PackageBuilder::create(folder / "pkg", testing::make_metadata("dict", "v1"));
    for (std::uint64_t i = 0; builder && i < 2 * kArticlesPerCommit + 10; ++i)
      (void)builder->push(testing::make_entry("s" + std::to_string(i), "cat"));
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(stdfs::exists(folder / "pkg" / "content.sqlite"));
  EXPECT_FALSE(PackageReader::open(folder / "pkg"));
  EXPECT_FALSE(store.publish(PreparedPackage{folder / "pkg", manifest}));
  EXPECT_FALSE(stdfs::exists(folder / "packages" / "dict" / "v1"));
}

}  // namespace
}  // namespace vorlane_storage::package
