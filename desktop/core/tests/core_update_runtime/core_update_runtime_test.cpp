/*
 * Exercises the runtime that carries a Core update between commands: its recovery folder and
 * receipt, the module versions pinned for a rollback, the selection and prepared slots, the step
 * lock, the closing of the profile and the count of unfinished work. Pins are observed from
 * outside, by asking the module manager whether a version may be removed. Most tests run without
 * an engine; the job counts at the end use a real one.
 */
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "../command_harness.hpp"
#include "../core_updates/core_release_fixture.hpp"
#include "engine_fixture.hpp"
#include "receipt_fixture.hpp"
#include "resolver_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/close_profile.hpp"
#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
using core_updates::testing::capabilities;
using core_updates::testing::descriptor_value;
using core_updates::testing::ReleaseTrust;
using core_updates::testing::signed_core;
using core_updates::testing::TrustSetup;
using testing::read_text;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleRef;
template <class T>
using Result = vorlane_model::error::Result<T>;

// The sample receipt with a previous release that passes the trust chain.
RecoveryReceipt trusted_receipt(std::string_view state) {
  RecoveryReceipt receipt = testing::sample_receipt(state);
  // The signature covers exactly this dumped text, so the previous build verifies unless the
  // module root revokes it, which the revoked test relies on.
  receipt.previous = signed_core(descriptor_value("0.4.20").dump());
  return receipt;
}

// A registry row stand-in for one version of the receipt, for the removal
// check that the pins guard.
CatalogEntry entry_for(const ModuleRef& ref) {
  auto entry = vorlane_modules::resolver::testing::entry(ref.id.str(), ref.version.text());
  // The helper makes its own reference from the id and version; replacing it gives the entry the
  // receipt's exact reference, so the removal check compares the same one that was pinned.
  entry.module_ref = ref;
  return entry;
}

class CoreUpdateRuntimeTest : public ::testing::Test {
 protected:
  // The setup is a parameter so that a derived fixture can change the trust before the module root
  // is built.
  explicit CoreUpdateRuntimeTest(const TrustSetup& setup = {}) : trust_(setup) {}

  // Reports a failure and returns null, since a fatal assertion cannot be used in a function that
  // returns a value. Callers therefore check the pointer before using it.
  std::shared_ptr<CoreUpdateRuntime> make_runtime() {
    auto made = CoreUpdateRuntime::create(trust_.shared(), {}, {}, capabilities("0.4.20"),
                                          trust_.folder() / "profile", recovery());
    if (!made) ADD_FAILURE() << made.error();
    return made ? *made : nullptr;
  }
  [[nodiscard]] stdfs::path recovery() const { return trust_.folder() / "data/core-recovery"; }

  // Whether the removal check still refuses each of the receipt's versions
  // for a Core rollback.
  std::vector<bool> pinned(const RecoveryReceipt& receipt) const {
    // Versions of the plan come first, then those of the backup. The sample receipt has one of
    // each, so {true, false} would mean that only the plan's module is pinned.
    std::vector<bool> out;
    for (const auto& [id, ref] : receipt.plan.module_set) out.push_back(is_pinned(ref));
    for (const auto& ref : receipt.backup_receipt.modules) out.push_back(is_pinned(ref));
    return out;
  }
  bool is_pinned(const ModuleRef& ref) const {
    const std::vector<CatalogEntry> entries{entry_for(ref)};
    auto checked = trust_.manager().check_removal(entries, {});
    // Only this error code counts as a pin. A removal refused for another reason reads as not
    // pinned.
    return !checked && checked.error().code == "module_core_recovery_required";
  }

  ReleaseTrust trust_;
};

TEST_F(CoreUpdateRuntimeTest, CreatesTheRecoveryFolderWithItsParents) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(stdfs::is_directory(recovery()));
  EXPECT_EQ(runtime->recovery_folder(), recovery());
  EXPECT_FALSE(runtime->selection());
  EXPECT_FALSE(runtime->has_prepared());

  // A regular file stands where a parent folder is needed, so creating the recovery folder must
  // fail. The test asks for some error code without fixing which one.
  std::ofstream(trust_.folder() / "file") << "x";
  auto refused = CoreUpdateRuntime::create(trust_.shared(), {}, {}, capabilities("0.4.20"),
                                           trust_.folder() / "profile",
                                           trust_.folder() / "file/core-recovery");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().code.empty());
}

TEST_F(CoreUpdateRuntimeTest, WithoutModuleOperationsOrEngineTheChecksAnswer) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  // With no module operations attached nothing can be running, so the runtime is idle, while
  // counting jobs needs an engine and answers an error rather than zero.
  EXPECT_TRUE(runtime->idle());
  auto jobs = runtime->jobs();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().code, "core_profile_closed");
  EXPECT_EQ(jobs.error().message, "Профиль уже закрыт");
}

TEST_F(CoreUpdateRuntimeTest, NoReceiptPinsNothing) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(runtime->restore_pins());
  ASSERT_TRUE(runtime->restore_open_pins());
  EXPECT_FALSE(stdfs::exists(recovery() / "active.json"));
  EXPECT_EQ(pinned(trusted_receipt("prepared")), (std::vector<bool>{false, false}));
}

TEST_F(CoreUpdateRuntimeTest, PinsThePlanAndTheBackupModulesWithoutRewriting) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  const auto receipt = trusted_receipt("prepared");
  ASSERT_TRUE(runtime->write_receipt(receipt));
  const std::string before = read_text(recovery() / "active.json");
  ASSERT_TRUE(runtime->restore_pins());
  EXPECT_EQ(pinned(receipt), (std::vector<bool>{true, true}));
  // The same bytes as before: a receipt whose previous build still verifies is only read.
  EXPECT_EQ(read_text(recovery() / "active.json"), before);
}

// After a restart the module manager starts with no pins: the start-up must
// take them back from a receipt that is still open, and only from one.
TEST_F(CoreUpdateRuntimeTest, TheStartUpRestoresThePinsOfAnOpenReceiptOnly) {
  const char* open_states[] = {"prepared", "installing", "awaiting_boot", "booting"};
  const char* final_states[] = {"healthy", "cancelled", "install_failed", "profile_close_failed",
                                "interrupted_or_rolled_back"};
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  for (const char* state : open_states) {
    // The module manager outlives the rounds of the loop, so its pins are emptied to put it in the
    // state it has after a restart.
    trust_.manager().set_core_recovery_refs({});
    ASSERT_TRUE(runtime->write_receipt(trusted_receipt(state)));
    ASSERT_TRUE(runtime->restore_open_pins()) << state;
    EXPECT_EQ(pinned(trusted_receipt(state)), (std::vector<bool>{true, true})) << state;
  }
  for (const char* state : final_states) {
    // Pins from the round before are dropped first, so any pin seen below could only come from
    // this one.
    trust_.manager().set_core_recovery_refs({});
    ASSERT_TRUE(runtime->write_receipt(trusted_receipt(state)));
    ASSERT_TRUE(runtime->restore_open_pins()) << state;
    EXPECT_EQ(pinned(trusted_receipt(state)), (std::vector<bool>{false, false})) << state;
  }
}

class RevokedPreviousTest : public CoreUpdateRuntimeTest {
 protected:
  RevokedPreviousTest() : CoreUpdateRuntimeTest(revoked()) {}
  // Static because it runs as an argument to the base constructor, before the object exists.
  static TrustSetup revoked() {
    TrustSetup setup;
    setup.release_revoked = true;
    return setup;
  }
};

TEST_F(RevokedPreviousTest, APreviousBuildThatNoLongerVerifiesEmptiesThePins) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  const auto receipt = trusted_receipt("awaiting_boot");
  ASSERT_TRUE(runtime->write_receipt(receipt));
  // One version is pinned beforehand, so the test shows that existing pins are removed and not
  // merely that none are added.
  trust_.manager().set_core_recovery_refs({receipt.plan.module_set.begin()->second});
  // A failed trust check is no error of the call: it succeeds, and the reason is stored in the
  // receipt.
  ASSERT_TRUE(runtime->restore_pins());
  EXPECT_EQ(pinned(receipt), (std::vector<bool>{false, false}));
  auto stored = read_receipt(recovery());
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ((*stored)->state, ReceiptState::awaiting_boot);
  EXPECT_EQ((*stored)->error,
            "Предыдущий Core больше не проходит текущую проверку доверия; откат заблокирован");
  // With the stored message copied in, equality proves that the error is the only field that
  // changed.
  auto expected = receipt;
  expected.error = (*stored)->error;
  EXPECT_EQ(**stored, expected);
}

TEST_F(CoreUpdateRuntimeTest, TheSlotsHandOverWhatWasPut) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  auto first = std::make_shared<Selection>(Selection{"t1", {}, {}, {}, {}});
  auto second = std::make_shared<Selection>(Selection{"t2", {}, {}, {}, {}});
  runtime->put_selection(first);
  runtime->put_selection(second);
  EXPECT_EQ(runtime->selection(), second);
  // Taking empties the slot, while selection() above only looks at it.
  EXPECT_EQ(runtime->take_selection(), second);
  EXPECT_FALSE(runtime->selection());

  // A prepared update holds the module operation lock until it is dropped.
  auto pause = trust_.manager().try_pause_updates();
  ASSERT_TRUE(pause);
  runtime->put_prepared(Prepared{HostPause(std::weak_ptr<vorlane_host::Host>()), std::move(*pause),
                                 first, testing::sample_receipt("prepared")});
  EXPECT_TRUE(runtime->has_prepared());
  EXPECT_TRUE(trust_.manager().operation_lock().is_held());
  auto taken = runtime->take_prepared();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->selection, first);
  EXPECT_FALSE(runtime->has_prepared());
  // The lock belongs to the prepared update and not to the slot, so taking it out keeps the lock
  // held.
  EXPECT_TRUE(trust_.manager().operation_lock().is_held());
  taken.reset();
  EXPECT_FALSE(trust_.manager().operation_lock().is_held());
  EXPECT_FALSE(runtime->take_prepared());
}

TEST_F(CoreUpdateRuntimeTest, OneStepAtATime) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime);
  vorlane_model::import::CancelToken none;
  auto held = runtime->begin_step(none);
  ASSERT_TRUE(held);
  vorlane_model::import::CancelToken cancel;
  // Already cancelled before the call, so begin_step must answer at once although the step is
  // held; waiting here would block the test for good.
  cancel.cancel();
  auto refused = runtime->begin_step(cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "cancelled");
  // The waiter may reach begin_step before or after the release below; it must get the step either
  // way.
  auto waiter = std::async(std::launch::async, [&] { return runtime->begin_step(none); });
  held->release();
  auto next = waiter.get();
  EXPECT_TRUE(next);
}

// Another holder of the profile's locks stands for a request that keeps the
// engine after the slots closed.
class CloseProfileTest : public CoreUpdateRuntimeTest {
 protected:
  // Takes the profile's locks, lets a thread drop them after `hold`, and meanwhile runs
  // close_profile as a coroutine on its own async runtime. The promise carries the result back to
  // the test thread.
  Result<vorlane_host::profile_upgrade::PreparedProfile> close_while_held_for(
      std::chrono::milliseconds hold) {
    auto runtime = make_runtime();
    auto held = vorlane_host::profile_upgrade::prepare_profile_upgrade(runtime->profile(),
                                                                       runtime->capabilities(), {});
    if (!held) ADD_FAILURE() << held.error();
    std::thread holder([&, held = std::move(held)]() mutable {
      std::this_thread::sleep_for(hold);
      // Assigning an error destroys the prepared profile held until now, and its locks go with it.
      held = std::unexpected(vorlane_model::error::AppError{"released", ""});
    });
    app::SharedState state;
    auto control = std::make_shared<module_operation_commands::ModuleControlState>();
    state.put(control);
    runtime::AsyncRuntime async(1, 1);
    std::promise<Result<vorlane_host::profile_upgrade::PreparedProfile>> done;
    // The coroutine uses the lambda's captures after it suspends, so the lambda is a named local
    // that is still there when the result arrives.
    auto body = [&]() -> asio::awaitable<void> {
      done.set_value(co_await close_profile(state, *runtime));
    };
    async.spawn(body());
    auto closed = done.get_future().get();
    // A thread must be joined before it is destroyed, so the test lasts at least the whole hold
    // even if closing gave up earlier.
    holder.join();
    return closed;
  }
};

TEST_F(CloseProfileTest, WaitsForAHolderThatLetsGoWithinFiveSeconds) {
  auto closed = close_while_held_for(std::chrono::seconds(2));
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_FALSE(closed->path.empty());
}

TEST_F(CloseProfileTest, GivesUpOnAHolderThatKeepsTheProfileLonger) {
  // One second past the five that closing waits, where the two seconds of the test above stay well
  // inside.
  auto closed = close_while_held_for(std::chrono::seconds(6));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "core_profile_close_failed");
  EXPECT_EQ(closed.error().message, "Не удалось подтвердить закрытие профиля. Перезапустите Core.");
}

class RuntimeJobsTest : public vorlane_desktop::testing::CommandTest {
 protected:
  std::shared_ptr<CoreUpdateRuntime> runtime_over_engine() {
    // Opens the engine first, because its handle is passed to the runtime on creation.
    open_library();
    auto made =
        CoreUpdateRuntime::create(trust_.shared(), host_, {}, capabilities("0.4.20"),
                                  trust_.folder() / "profile", trust_.folder() / "core-recovery");
    if (!made) ADD_FAILURE() << made.error();
    return made ? *made : nullptr;
  }
  // Writes a crafted job straight into the engine's store, with no import running. The counter
  // gives each job its own id (d0, d1 and so on), so none replaces another.
  void store_job(vorlane_model::jobs::JobStage stage) {
    vorlane_host::testing::save(*host_->inner(), vorlane_host::testing::crafted_job(
                                                     "d" + std::to_string(stored_++), "1", stage));
  }

  ReleaseTrust trust_;
  int stored_ = 0;
};

TEST_F(RuntimeJobsTest, CountsRunningExportsAndJobsBeforeReady) {
  using vorlane_model::jobs::JobStage;
  auto runtime = runtime_over_engine();
  ASSERT_TRUE(runtime);
  // Ready and failed jobs are finished, so only the indexing one counts: 1 of the 3.
  for (auto stage : {JobStage::ready, JobStage::failed, JobStage::indexing_fts}) store_job(stage);
  auto counted = runtime->jobs();
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, 1u);
  auto exporting = host_->begin_export();
  ASSERT_TRUE(exporting) << exporting.error();
  // One unfinished job and one running export make 2.
  EXPECT_EQ(runtime->jobs().value(), 2u);
}

// A hundred stored jobs fill the first page exactly; the next is read too.
TEST_F(RuntimeJobsTest, ReadsEveryPageOfAHundred) {
  auto runtime = runtime_over_engine();
  ASSERT_TRUE(runtime);
  for (int i = 0; i < 100; ++i) store_job(vorlane_model::jobs::JobStage::queued);
  EXPECT_EQ(runtime->jobs().value(), 100u);
  store_job(vorlane_model::jobs::JobStage::preparing);
  // A count that stopped after the first page would still say 100 here.
  EXPECT_EQ(runtime->jobs().value(), 101u);
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
