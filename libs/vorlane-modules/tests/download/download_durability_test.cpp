// A package transfer under file-system faults and killed at its rename:
// the cache name only ever names a complete, verified package, and the next
// transfer succeeds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "download_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::download::testing {
namespace {

using vorlane_model::fs::FsCall;
using vorlane_model::fs::ScopedFileSystem;
using vorlane_testing::FaultFileSystem;

struct DownloadDurability : DownloadFixture {
  std::string body = package_body(200 * 1024);
  CatalogEntry entry = entry_for(body, server->url("/pkg"));

  void SetUp() override { server->answer("/pkg", http_testing::ScriptedAnswer{.body = body}); }

  // Nothing at the cache name, or the whole package; a partial file may stay
  // (the next transfer truncates it).
  void expect_cache_intact(const std::string& when) {
    for (const std::string& name : names_in(folder.path())) {
      EXPECT_TRUE(name == cache_file(entry).filename() || name == part_file(entry).filename())
          << when << ": " << name;
    }
    if (std::filesystem::exists(cache_file(entry))) {
      EXPECT_EQ(read_file(cache_file(entry)), body) << when;
    }
  }

  void expect_retry_succeeds(const std::string& when) {
    auto path = fetch(entry);
    ASSERT_TRUE(path) << when << ": " << path.error().message;
    EXPECT_EQ(read_file(*path), body) << when;
  }

  void reset_folder() {
    for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
      std::filesystem::remove(item.path());
    }
  }
};

// Which call to fail: the n-th of one kind, or of any kind.
struct Selection {
  std::optional<FsCall> kind;
  std::size_t nth;
};

// Every call in turn, and, since chunks arrive as the network cuts them and
// the number of writes varies, every call of each kind other than write, so
// that the steps after the body are always reached.
std::vector<Selection> every_call(const FaultFileSystem& counted) {
  std::vector<Selection> selections;
  for (std::size_t nth = 1; nth <= counted.calls(); ++nth) selections.push_back({{}, nth});
  for (FsCall kind : {FsCall::stat, FsCall::open, FsCall::fsync, FsCall::rename}) {
    for (std::size_t nth = 1; nth <= counted.calls(kind); ++nth) {
      selections.push_back({kind, nth});
    }
  }
  return selections;
}

TEST_F(DownloadDurability, EachFailedCallLeavesTheCacheIntact) {
  std::vector<Selection> selections;
  {
    FaultFileSystem counting;
    ScopedFileSystem installed(counting);
    ASSERT_TRUE(fetch(entry));
    selections = every_call(counting);
  }
  ASSERT_GT(selections.size(), 8u);
  for (const Selection& selection : selections) {
    std::string when =
        std::string(selection.kind ? vorlane_model::fs::fs_call_name(*selection.kind) : "any") +
        " call " + std::to_string(selection.nth);
    reset_folder();
    {
      FaultFileSystem faults;
      faults.fail_call(selection.nth, EIO, selection.kind);
      ScopedFileSystem installed(faults);
      auto outcome = fetch(entry);
      // Only the first look at the cache name may fail harmlessly: a name
      // that cannot be looked at is fetched anew.
      bool first_look = selection.nth == 1 && selection.kind != FsCall::open &&
                        selection.kind != FsCall::fsync && selection.kind != FsCall::rename;
      if (!first_look && faults.injected_failures() > 0) {
        EXPECT_FALSE(outcome) << when;
      }
    }
    expect_cache_intact(when);
    expect_retry_succeeds(when);
  }
}

TEST_F(DownloadDurability, FullDiskAndFailedFlushPublishNothing) {
  struct Fault {
    const char* name;
    std::function<void(FaultFileSystem&)> arm;
    const char* code;
  };
  const Fault faults[] = {
      {"disk full", [](FaultFileSystem& f) { f.fail_writes_after(64 * 1024); }, "disk_full"},
      {"failed flush", [](FaultFileSystem& f) { f.fail_fsync(1); }, "io_error"},
  };
  for (const Fault& fault : faults) {
    reset_folder();
    {
      FaultFileSystem faulty;
      fault.arm(faulty);
      ScopedFileSystem installed(faulty);
      auto path = fetch(entry);
      ASSERT_FALSE(path) << fault.name;
      EXPECT_EQ(path.error().code, fault.code) << fault.name;
    }
    EXPECT_FALSE(std::filesystem::exists(cache_file(entry))) << fault.name;
    expect_cache_intact(fault.name);
    expect_retry_succeeds(fault.name);
  }
}

TEST_F(DownloadDurability, KilledAfterTheRenameLeavesTheWholePackage) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultFileSystem faults;
    faults.stop_at_step("modules.download.renamed");
    ScopedFileSystem installed(faults);
    (void)fetch(entry);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{cache_file(entry).filename()});
  EXPECT_EQ(read_file(cache_file(entry)), body);
  // The next transfer reuses it without a request.
  std::size_t requests = server->received().size();
  expect_retry_succeeds("after the kill");
  EXPECT_EQ(server->received().size(), requests);
}

}  // namespace
}  // namespace vorlane_modules::download::testing
