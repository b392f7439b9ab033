#include <gtest/gtest.h>

#include <cerrno>

#include "engine_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_host::testing {
namespace {

using vorlane_model::fs::FsCall;

// Every file-system call of one import, of the kinds that make it durable,
// fails in turn; the import may fail, but after reopening nothing of the
// library is lost and nothing half-made is visible.
TEST_F(EngineTest, AnImportSurvivesEachFailedCall) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  open();
  keeper_ = import_ready();
  struct Kind {
    FsCall call;
    int error;
  };
  for (const auto& [call, error] : std::vector<Kind>{{FsCall::fsync, EIO},
                                                     {FsCall::rename, EIO},
                                                     {FsCall::mkdir, ENOSPC},
                                                     {FsCall::write, ENOSPC}}) {
    faults.clear_records();
    wait_for(start());
    const std::size_t count = faults.calls(call);
    if (call == FsCall::fsync || call == FsCall::rename) {
      EXPECT_GT(count, 0u);
    }
    RecordProperty(std::string(vorlane_model::fs::fs_call_name(call)), std::to_string(count));
    for (std::size_t nth = 1; nth <= count; ++nth) {
      const std::string label =
          std::string(vorlane_model::fs::fs_call_name(call)) + " #" + std::to_string(nth);
      // Starting makes none of these calls, so the count begins with the run.
      faults.fail_call(nth, error, call);
      auto job_id = start();
      auto done = wait_for(job_id);
      faults.clear_faults();
      EXPECT_TRUE(done.stage == JobStage::ready || done.error) << label;
      close();
      open();
      check_library(label, keeper_);
    }
  }
}

}  // namespace
}  // namespace vorlane_host::testing
