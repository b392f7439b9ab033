/*
 * Checks what a start of the application does with the recovery receipt that a prepared core
 * update leaves behind. Most tests store a receipt as active.json, run the boot check as a chosen
 * build and compare the file afterwards, usually as whole text so that a change in any field
 * shows. Confirming health is the second half of the path, as it turns a booting receipt into a
 * healthy one. The last tests reach it through the command, where it also has to wait for a
 * running update step.
 */
#include "vorlane_desktop/core_update_runtime/boot_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core_updates/core_release_fixture.hpp"
#include "core_command_fixture.hpp"
#include "receipt_fixture.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
using core_updates::testing::capabilities;
using core_updates::testing::descriptor_value;
using core_updates::testing::ReleaseTrust;
using core_updates::testing::signed_core;
using testing::read_text;

// The version inside each id has to match the descriptor that planned() signs for it, since the
// boot check compares the two.
const std::string kNextBuild = "qa/0.5.0/" + std::string(40, 'a');
const std::string kPreviousBuild = "qa/0.4.20/" + std::string(40, 'a');
const std::string kOtherBuild = "qa/0.4.19/" + std::string(40, 'a');

// An update from 0.4.20 to 0.5.0 planned against the empty module set of a
// fresh module root, both releases signed by the trusted release key.
RecoveryReceipt planned(std::string_view state) {
  RecoveryReceipt receipt = testing::sample_receipt(state);
  receipt.plan.module_set.clear();
  receipt.plan.next_build_id = kNextBuild;
  receipt.plan.previous_build_id = kPreviousBuild;
  // Signed after the ids are set and for the same versions, so the receipt agrees with itself;
  // tests that want a mismatch change one side afterwards.
  receipt.next = signed_core(descriptor_value("0.5.0").dump());
  receipt.previous = signed_core(descriptor_value("0.4.20").dump());
  return receipt;
}

class BootCheckTest : public ::testing::Test {
 protected:
  // Some tests write active.json with a plain stream, which does not create missing folders.
  BootCheckTest() { stdfs::create_directories(folder()); }

  [[nodiscard]] stdfs::path folder() const { return trust_.folder() / "core-recovery"; }
  // A failed write ends only this helper; the test that called it goes on.
  void store(const RecoveryReceipt& receipt) const {
    ASSERT_TRUE(write_receipt(folder(), receipt));
  }
  [[nodiscard]] std::string stored() const { return read_text(folder() / "active.json"); }
  [[nodiscard]] ReceiptState stored_state() const {
    auto read = read_receipt(folder());
    // Two cases end here: the read failed, or it worked and found no receipt. The state returned
    // is only a filler, because ASSERT cannot be used in a function that returns a value.
    if (!read || !read->has_value()) {
      ADD_FAILURE() << "no receipt";
      return ReceiptState::prepared;
    }
    return (*read)->state;
  }
  // Build id and version are separate arguments, so a test can let a start claim one build while
  // reporting the capabilities of another.
  [[nodiscard]] auto check(const std::string& build, std::string_view version = "0.5.0") const {
    return check_pending_boot(folder(), trust_.manager(), capabilities(version), build);
  }

  ReleaseTrust trust_;
};

TEST_F(BootCheckTest, NoReceiptLetsTheStartGoOn) {
  EXPECT_TRUE(check(kNextBuild));
  // Confirming without a receipt succeeds as well and must not create one.
  EXPECT_TRUE(finish_pending_boot(folder()));
  EXPECT_FALSE(stdfs::exists(folder() / "active.json"));
}

// Every state against the next build, the previous build and neither.
TEST_F(BootCheckTest, EveryStateAgainstEachBuild) {
  using S = ReceiptState;
  struct Row {
    const char* state;
    S next;      // after a start of the next build
    S previous;  // after a start of the previous build
  };
  // The first four states move: the new build turns them into booting, the previous build into
  // interrupted_or_rolled_back. The last five are left as they are by both.
  const Row rows[] = {
      {"prepared", S::booting, S::interrupted_or_rolled_back},
      {"installing", S::booting, S::interrupted_or_rolled_back},
      {"awaiting_boot", S::booting, S::interrupted_or_rolled_back},
      {"booting", S::booting, S::interrupted_or_rolled_back},
      {"profile_close_failed", S::profile_close_failed, S::profile_close_failed},
      {"install_failed", S::install_failed, S::install_failed},
      {"interrupted_or_rolled_back", S::interrupted_or_rolled_back, S::interrupted_or_rolled_back},
      {"healthy", S::healthy, S::healthy},
      {"cancelled", S::cancelled, S::cancelled},
  };
  for (const Row& row : rows) {
    const RecoveryReceipt receipt = planned(row.state);
    // Decides the third case: a build that is neither of the two is refused only while the receipt
    // is open.
    const bool open = is_open(receipt.state);

    store(receipt);
    ASSERT_TRUE(check(kNextBuild)) << row.state;
    EXPECT_EQ(stored_state(), row.next) << row.state;

    // Stored afresh before each start, because the check before it may have moved the state on.
    store(receipt);
    ASSERT_TRUE(check(kPreviousBuild, "0.4.20")) << row.state;
    EXPECT_EQ(stored_state(), row.previous) << row.state;

    store(receipt);
    const std::string before = stored();
    auto neither = check(kOtherBuild, "0.4.19");
    EXPECT_EQ(neither.has_value(), !open) << row.state;
    if (!neither) {
      EXPECT_EQ(neither.error().code, "core_boot_build_mismatch") << row.state;
      EXPECT_EQ(neither.error().message,
                "Этот build не соответствует подготовленному обновлению. Используйте RECOVERY.txt.")
          << row.state;
    }
    // Holds for the refused start and for the one let through: a build the receipt does not name
    // must not touch the file.
    EXPECT_EQ(stored(), before) << row.state;
  }
}

TEST_F(BootCheckTest, OnlyTheStateChanges) {
  store(planned("awaiting_boot"));
  ASSERT_TRUE(check(kNextBuild));
  auto expected = planned("booting");
  // The expected text comes from a second call of planned(), so this relies on it producing the
  // same bytes, signatures included, every time.
  EXPECT_EQ(stored(), receipt_text(expected));
  // A second start without confirmation stays "booting".
  ASSERT_TRUE(check(kNextBuild));
  EXPECT_EQ(stored(), receipt_text(expected));
}

// The plan's set against a module changed since: refused on the way into
// "booting", at every start.
TEST_F(BootCheckTest, AModuleChangedSinceThePlanStopsTheWayIntoBooting) {
  auto receipt = planned("awaiting_boot");
  // Puts back the sample's module set, which planned() had cleared to match the empty module root.
  receipt.plan.module_set = testing::sample_receipt().plan.module_set;
  store(receipt);
  const std::string before = stored();
  // Two starts, because the first refusal must not leave "booting" behind. If it did, the second
  // start would get the lighter check of that state and go through.
  for (int start = 0; start < 2; ++start) {
    auto refused = check(kNextBuild);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "core_boot_health_failed");
    EXPECT_EQ(refused.error().message,
              "Build/API или набор модулей не соответствует подготовленному Core");
    EXPECT_EQ(stored(), before);
  }
}

// A start of the new build never confirmed (its reader failed to open, and
// the page sent the user to the module settings), then a module change:
// the next start is only verified again and goes on.
TEST_F(BootCheckTest, ABootingReceiptIsOnlyVerifiedAgain) {
  auto receipt = planned("booting");
  // The same module mismatch as in the test above. Only the stored state differs, and here it lets
  // the start go on.
  receipt.plan.module_set = testing::sample_receipt().plan.module_set;
  store(receipt);
  const std::string before = stored();
  auto checked = check(kNextBuild);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(stored(), before);

  receipt.next = signed_core(descriptor_value("0.5.0").dump() + " ");
  // signed_core signs the altered text anew, so the old signature is put back. The added space
  // leaves the JSON valid but changes the signed bytes, so the signature no longer fits.
  receipt.next.signature = planned("booting").next.signature;
  store(receipt);
  EXPECT_FALSE(check(kNextBuild)) << "a changed descriptor still fails";
}

TEST_F(BootCheckTest, TheNextBuildMustBeTheSignedOneWithItsCapabilities) {
  auto receipt = planned("awaiting_boot");
  // The receipt and the running build agree on 0.4.19, yet the signed descriptor still says 0.5.0,
  // so their agreement alone is not enough.
  receipt.plan.next_build_id = kOtherBuild;
  store(receipt);
  auto mismatch = check(kOtherBuild, "0.5.0");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, "core_boot_build_mismatch");
  EXPECT_EQ(mismatch.error().message, "Build не совпадает с подписанным descriptor");

  store(planned("awaiting_boot"));
  // Here the build id is right and only the reported version differs, 0.5.1 against 0.5.0. That
  // gives another error code, and the receipt stays in awaiting_boot.
  auto capabilities_differ = check(kNextBuild, "0.5.1");
  ASSERT_FALSE(capabilities_differ);
  EXPECT_EQ(capabilities_differ.error().code, "core_boot_health_failed");
  EXPECT_EQ(stored_state(), ReceiptState::awaiting_boot);
}

// A receipt that cannot be read never stops the start: it is moved aside
// under a fresh name, with the read's error for the start-up to report,
// and every later start finds no receipt. An older build's receipt that
// listed a backup of 200,000 files (66 MB) is one of them.
TEST_F(BootCheckTest, AnUnreadableReceiptIsSetAsideAndTheStartGoesOn) {
  auto listing_every_file = planned("prepared");
  // Repeats the first listed file, so the sample receipt must list at least one. At 66 MB for
  // 200,000 entries, each takes about 330 bytes, far past the 16 MiB limit in total.
  listing_every_file.backup_receipt.files.resize(200'000,
                                                 listing_every_file.backup_receipt.files.front());
  struct Row {
    const char* what;
    std::string text;
    const char* code;
  };
  const Row rows[] = {
      {"not JSON", "{\"id\":", "invalid_data"},
      {"not a receipt", R"({"id":"x"})", "invalid_data"},
      {"one byte past 16 MiB", std::string(kMaxReceiptBytes + 1, ' '), "core_file_oversize"},
      {"a backup of 200,000 files listed", receipt_text(listing_every_file), "core_file_oversize"},
  };
  std::vector<stdfs::path> set_aside;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the check reads it.
    std::ofstream(folder() / "active.json", std::ios::binary) << row.text;
    auto checked = check(kNextBuild);
    ASSERT_TRUE(checked) << checked.error();
    // The outer result says that the start may go on; the inner value is present only when a
    // receipt was moved aside, and carries the reason and the new path.
    ASSERT_TRUE(*checked);
    EXPECT_EQ((*checked)->reason.code, row.code);
    const auto moved = (*checked)->moved_to;
    EXPECT_EQ(moved.parent_path(), folder());
    EXPECT_TRUE(moved.filename().string().starts_with("active.unreadable-")) << moved;
    EXPECT_EQ(read_text(moved), row.text);
    EXPECT_FALSE(stdfs::exists(folder() / "active.json"));
    set_aside.push_back(moved);
    // The next start has nothing to act on.
    auto again = check(kNextBuild);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
  }
  // None replaced another.
  for (const auto& moved : set_aside) EXPECT_TRUE(stdfs::exists(moved)) << moved;
}

// The move aside is the one failure that still stops the start: with the
// receipt left where it was.
TEST_F(BootCheckTest, ASetAsideThatFailsStopsTheStartAndKeepsTheReceipt) {
  std::ofstream(folder() / "active.json") << "{";
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // Only the first rename fails. Reading still works, so the start gets as far as finding the
  // receipt unreadable and trying to move it.
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::rename);
  auto refused = check(kNextBuild);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "io_error");
  EXPECT_EQ(stored(), "{");
}

TEST_F(BootCheckTest, ConfirmingHealthTurnsOnlyBootingIntoHealthy) {
  // In these states confirming succeeds but changes nothing, so a confirmation that comes too
  // early cannot mark an update healthy before its build has booted.
  for (const char* state : {"awaiting_boot", "prepared", "healthy", "cancelled"}) {
    store(planned(state));
    const std::string before = stored();
    ASSERT_TRUE(finish_pending_boot(folder())) << state;
    EXPECT_EQ(stored(), before) << state;
  }
  store(planned("booting"));
  ASSERT_TRUE(finish_pending_boot(folder()));
  EXPECT_EQ(stored(), receipt_text(planned("healthy")));
}

using ConfirmHealthCommandTest = testing::CoreCommandTest;

TEST_F(ConfirmHealthCommandTest, ConfirmsABootingReceiptUnderTheStepLock) {
  // These tests write through the runtime, whose recovery folder is the one the command works on.
  ASSERT_TRUE(runtime_handle_->write_receipt(planned("booting")));
  auto got = data("confirm_core_health", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})");
  EXPECT_EQ(read_text(runtime_handle_->recovery_folder() / "active.json"),
            receipt_text(planned("healthy")));

  // A step in progress holds the confirmation back until it ends.
  ASSERT_TRUE(runtime_handle_->write_receipt(planned("booting")));
  // Taking a step by hand stands for an update in progress, and the command has to wait for the
  // same lock.
  auto step = runtime_handle_->begin_step(vorlane_model::import::CancelToken());
  ASSERT_TRUE(step);
  auto sent = send("confirm_core_health", R"({"request":{"api_version":1,"data":null}})");
  ASSERT_TRUE(sent.handled);
  // The timeout is the wanted outcome. A slow machine cannot make this fail by mistake, as no
  // answer may come before the release, however long that takes.
  EXPECT_EQ(sent.answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  step->release();
  auto answered = wait(sent);
  ASSERT_TRUE(answered.answer && answered.answer->resolved);
  EXPECT_EQ(read_text(runtime_handle_->recovery_folder() / "active.json"),
            receipt_text(planned("healthy")));
}

TEST_F(ConfirmHealthCommandTest, AnotherApiVersionReadsNothing) {
  // The broken file serves as a probe. Version 2 is answered with the version error, which shows
  // that the envelope is judged before the receipt is read, while version 1 gets as far as the
  // file and reports invalid_data.
  std::ofstream(runtime_handle_->recovery_folder() / "active.json") << "not json";
  auto got = request("confirm_core_health", R"({"api_version":2,"data":null})");
  EXPECT_EQ(got.code(), "unsupported_api_version");
  EXPECT_TRUE(data("confirm_core_health", "null").code() == "invalid_data");
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
