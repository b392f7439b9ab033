/*
 * Sends cancel_core_update through the command dispatcher and checks what it leaves in the
 * runtime's slots, the module operation lock and the recovery folder. The tests fill the selection
 * and prepared slots by hand, so no release is fetched or checked first. The cancel must wait for
 * a running step, and it writes a receipt only when an update was prepared.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>

#include "core_command_fixture.hpp"
#include "receipt_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

class CancelUpdateTest : public testing::CoreCommandTest {
 protected:
  // The returned pointer is the one put in the slot, so a test can later compare identity and not
  // just content.
  std::shared_ptr<const Selection> select(const char* token) {
    auto selection = std::make_shared<Selection>(Selection{token, {}, {}, {}, {}});
    runtime_handle_->put_selection(selection);
    return selection;
  }
  // A prepared update holding the module pause, as preparing leaves it.
  void prepare(std::shared_ptr<const Selection> selection) {
    auto pause = trust_.manager().try_pause_updates();
    ASSERT_TRUE(pause) << pause.error();
    // The host pause gets an empty weak pointer, so the module pause is the only one whose release
    // these tests can observe.
    runtime_handle_->put_prepared(Prepared{HostPause(std::weak_ptr<vorlane_host::Host>()),
                                           std::move(*pause), std::move(selection),
                                           testing::sample_receipt("prepared")});
  }
  [[nodiscard]] std::filesystem::path active() const {
    return runtime_handle_->recovery_folder() / "active.json";
  }
};

TEST_F(CancelUpdateTest, AReviewedSelectionGoesAndNothingIsWritten) {
  select("t1");
  auto got = data("cancel_core_update", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_FALSE(runtime_handle_->selection());
  EXPECT_FALSE(std::filesystem::exists(active()));
  // Nothing to cancel succeeds too.
  EXPECT_TRUE(data("cancel_core_update", "null").answer->resolved);
}

TEST_F(CancelUpdateTest, APreparedUpdateIsRecordedCancelledAndItsPausesGo) {
  prepare(select("t1"));
  ASSERT_TRUE(trust_.manager().operation_lock().is_held());
  auto got = data("cancel_core_update", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  auto stored = read_receipt(runtime_handle_->recovery_folder());
  ASSERT_TRUE(stored && stored->has_value());
  auto expected = testing::sample_receipt("cancelled");
  // The whole receipt is compared: the cancel has to record the prepared update's other fields
  // along with the new state.
  EXPECT_EQ(**stored, expected);
  EXPECT_FALSE(trust_.manager().operation_lock().is_held());
  EXPECT_FALSE(runtime_handle_->has_prepared());
  EXPECT_FALSE(runtime_handle_->selection());
}

TEST_F(CancelUpdateTest, AFailedWriteIsAnsweredAndThePausesGoAllTheSame) {
  const auto selection = select("t1");
  prepare(selection);
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // The fault is armed only after the setup, so the first rename it counts belongs to the command.
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::rename);
  auto got = data("cancel_core_update", "null");
  EXPECT_EQ(got.code(), "core_receipt_write_failed");
  EXPECT_EQ(got.value()["message"], "Не удалось сохранить журнал обновления Core");
  EXPECT_FALSE(trust_.manager().operation_lock().is_held());
  EXPECT_FALSE(runtime_handle_->has_prepared());
  // Unlike a successful cancel, a failed write keeps the reviewed selection, and it is the very
  // same object.
  EXPECT_EQ(runtime_handle_->selection(), selection);
  EXPECT_FALSE(std::filesystem::exists(active()));
}

TEST_F(CancelUpdateTest, ARunningStepIsWaitedFor) {
  select("t1");
  auto step = runtime_handle_->begin_step(vorlane_model::import::CancelToken());
  ASSERT_TRUE(step);
  // Sent without waiting for the answer, because the step that blocks it is released further down
  // on this same thread.
  auto sent = send("cancel_core_update", R"({"request":{"api_version":1,"data":null}})");
  ASSERT_TRUE(sent.handled);
  EXPECT_EQ(sent.answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The selection is still there, so the cancel clears nothing before it gets the step.
  EXPECT_TRUE(runtime_handle_->selection());
  step->release();
  auto answered = wait(sent);
  ASSERT_TRUE(answered.answer && answered.answer->resolved);
  EXPECT_FALSE(runtime_handle_->selection());
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
