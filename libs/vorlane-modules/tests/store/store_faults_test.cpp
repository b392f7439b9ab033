#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "store_fixture.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/store/store.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::store {
namespace {

using testing::StoreTest;
using vorlane_module_contracts::manifest::ModuleRef;
namespace stdfs = std::filesystem;

// Every file of the downloads folder with the SHA-256 of its content.
std::map<std::string, std::string> cache_content(const Store& store) {
  std::map<std::string, std::string> files;
  for (const auto& entry : stdfs::directory_iterator(store.downloads())) {
    files[entry.path().filename().string()] = package::hash_file(entry.path())->sha256;
  }
  return files;
}

class StoreFaultsTest : public StoreTest {
 protected:
  // Runs `operation` once to count its file-system calls, then once per
  // call with that call failing; after each failure the downloads folder
  // must be as before and staging/ hold no extracted folder. A result is
  // dropped only after its calls were counted.
  template <class Operation>
  void fail_each_call(const Operation& operation) {
    const auto before = cache_content(store());
    std::size_t calls = 0;
    {
      vorlane_testing::FaultFileSystem counting;
      vorlane_model::fs::ScopedFileSystem installed(counting);
      auto result = operation();
      ASSERT_TRUE(result) << result.error();
      calls = counting.calls();
    }
    ASSERT_GT(calls, 10u);
    for (std::size_t nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(nth);
      restore(before);
      vorlane_testing::FaultFileSystem faults;
      faults.fail_call(nth, EIO);
      {
        vorlane_model::fs::ScopedFileSystem installed(faults);
        auto result = operation();
        if (result) {
          // Only the deletion of a copy that is not needed any more may
          // fail unnoticed: it leaves a stray temporary file, no change.
          ASSERT_EQ(faults.injected_failures(), 1u);
          EXPECT_EQ(faults.recorded_calls()[nth - 1].kind, vorlane_model::fs::FsCall::unlink);
          continue;
        }
      }
      EXPECT_EQ(cache_content(store()), before);
      EXPECT_TRUE(testing::names_in(store().staging() / "op").empty());
    }
  }

  void restore(const std::map<std::string, std::string>& files) {
    for (const auto& entry : stdfs::directory_iterator(store().downloads())) {
      if (!files.contains(entry.path().filename().string())) stdfs::remove(entry.path());
    }
  }
};

TEST_F(StoreFaultsTest, CachingIntoAnEmptyCache) {
  const auto source = write_package(package::testing::good_spec());
  fail_each_call([&] { return store().cache_local(source, trust_, core_); });
}

TEST_F(StoreFaultsTest, CachingOverTheSameBuild) {
  const auto source = write_package(package::testing::good_spec());
  ASSERT_TRUE(store().cache_local(source, trust_, core_));
  fail_each_call([&] { return store().cache_local(source, trust_, core_); });
}

TEST_F(StoreFaultsTest, Preparing) {
  auto cached = store().cache_local(write_package(testing::worker_spec()), trust_, core_);
  ASSERT_TRUE(cached);
  // Made beforehand, so that every run takes the same calls.
  stdfs::create_directories(store().staging() / "op");
  fail_each_call([&] { return store().prepare(cached->entry.module_ref, "op", trust_, core_); });
}

// A removal cut short at any call leaves the version either whole in
// versions/ (it still verifies) or gone from there; never half a folder
// that fails every later plan reusing it.
TEST_F(StoreFaultsTest, RemovalLeavesTheVersionWholeOrGone) {
  const auto spec = testing::worker_spec();
  auto remove = [this](const ModuleRef& ref) -> vorlane_model::error::Result<void> {
    VORLANE_ASSIGN_OR_RETURN(const auto removed, store().remove(ref));
    return store().discard(removed);
  };
  std::size_t calls = 0;
  {
    const auto ref = install(spec);
    vorlane_testing::FaultFileSystem counting;
    vorlane_model::fs::ScopedFileSystem installed(counting);
    ASSERT_TRUE(remove(ref));
    calls = counting.calls();
  }
  ASSERT_GT(calls, 10u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    const auto ref = install(spec);
    vorlane_testing::FaultFileSystem faults;
    faults.fail_call(nth, EIO);
    bool removed = false;
    {
      vorlane_model::fs::ScopedFileSystem installed(faults);
      removed = remove(ref).has_value();
    }
    EXPECT_FALSE(removed);
    auto left = store().verify_installed(ref, trust_, core_);
    if (!left) {
      EXPECT_FALSE(stdfs::exists(*store().version(ref))) << left.error();
    }
    ASSERT_TRUE(remove(ref));
  }
}

}  // namespace
}  // namespace vorlane_modules::store
