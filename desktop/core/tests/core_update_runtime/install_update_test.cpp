#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "reviewed_update_fixture.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
namespace json = vorlane_model::json;
using vorlane_updater::testing::link_target;

class InstallUpdateTest : public testing::ReviewedUpdateTest {
 protected:
  vorlane_desktop::testing::Called install(const std::string& id) {
    return data("install_core_update", json::Value(id).dump());
  }
  [[nodiscard]] ReceiptState stored_state() const {
    auto stored = receipt();
    return stored ? stored->state : ReceiptState::cancelled;
  }
};

TEST_F(InstallUpdateTest, InstallsTheNewBuildRecordsItAndRestarts) {
  const auto id = plan_and_prepare();
  auto got = install(id);
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  EXPECT_EQ(link_target(root(), "current"), next_build());
  EXPECT_EQ(link_target(root(), "previous"), kFirstBuild);
  EXPECT_TRUE(vorlane_updater::testing::whole_build_at(root(), next_build(), "two"));
  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->state, ReceiptState::awaiting_boot);
  EXPECT_EQ(stored->error, std::nullopt);
  EXPECT_EQ(framework_.restarts(), 1);
  // The prepared update keeps the module pause until the process ends.
  EXPECT_TRUE(module_pause_held());
  EXPECT_FALSE(runtime_handle_->has_prepared());
  EXPECT_FALSE(slot_->get());
}

// Another id drops the prepared update: the right one then finds nothing,
// and the library writes again.
TEST_F(InstallUpdateTest, AnotherIdDropsThePreparedUpdate) {
  const auto id = plan_and_prepare();
  for (const std::string& asked : {std::string("another"), id}) {
    auto got = install(asked);
    EXPECT_EQ(got.code(), "core_receipt_missing") << asked;
    EXPECT_EQ(got.value()["message"], "Подготовленное обновление Core недоступно");
  }
  EXPECT_FALSE(module_pause_held());
  EXPECT_TRUE(host_->save_group("g1", "Group", {}));
  EXPECT_EQ(stored_state(), ReceiptState::prepared);
  EXPECT_EQ(link_target(root(), "current"), kFirstBuild);
  EXPECT_EQ(framework_.restarts(), 0);
}

// The checks before the profile closes: the receipt stays "prepared", the
// prepared update is gone (asking again finds nothing) and the library
// writes again.
TEST_F(InstallUpdateTest, ADamagedCacheOrBackupStopsBeforeTheProfileCloses) {
  struct Row {
    const char* name;
    std::function<void(const RecoveryReceipt&)> damage;
    const char* code;
  };
  const Row rows[] = {
      {"installed artefact removed",
       [&](const RecoveryReceipt&) { stdfs::remove(cached_installed()); }, "file_not_found"},
      {"candidate changed",
       [&](const RecoveryReceipt&) {
         auto changed = candidate_.bytes;
         changed[10] = static_cast<char>(changed[10] ^ 1);
         vorlane_updater::testing::write_text(cached_candidate(), changed);
       },
       "core_artifact_mismatch"},
      // The file list lives in the backup's own backup.json.
      {"backup file removed",
       [](const RecoveryReceipt& stored) {
         const auto folder = stored.backup.to_path().value();
         const auto listed = vorlane_host::profile_upgrade::read_backup_receipt(folder).value();
         stdfs::remove(folder / listed.files.front().relative_path.to_path().value());
       },
       nullptr},
  };
  for (const auto& row : rows) {
    const auto id = plan_and_prepare();
    row.damage(receipt().value());
    auto got = install(id);
    ASSERT_TRUE(got.answer) << row.name;
    EXPECT_FALSE(got.answer->resolved) << row.name;
    if (row.code) {
      EXPECT_EQ(got.code(), row.code) << row.name;
    }
    EXPECT_EQ(stored_state(), ReceiptState::prepared) << row.name;
    EXPECT_EQ(install(id).code(), "core_receipt_missing") << row.name;
    EXPECT_TRUE(host_->save_group("g1", "Group", {})) << row.name;
    EXPECT_EQ(link_target(root(), "current"), kFirstBuild) << row.name;
  }
}

// Another holder of the profile's locks stands for a request that keeps
// the engine after the slots closed.
TEST_F(InstallUpdateTest, AProfileHeldLongerThanFiveSecondsIsRecorded) {
  const auto id = plan_and_prepare();
  auto held = vorlane_host::profile_upgrade::prepare_profile_upgrade(
      runtime_handle_->profile(), runtime_handle_->capabilities(), {});
  ASSERT_TRUE(held) << held.error();
  std::thread holder(
      [held = std::move(held)]() mutable { std::this_thread::sleep_for(std::chrono::seconds(6)); });
  auto got = install(id);
  holder.join();
  EXPECT_EQ(got.code(), "core_profile_close_failed");
  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, ReceiptState::profile_close_failed);
  EXPECT_EQ(stored->error, "Не удалось подтвердить закрытие профиля. Перезапустите Core.");
  EXPECT_EQ(link_target(root(), "current"), kFirstBuild);
  EXPECT_EQ(framework_.restarts(), 0);
}

TEST_F(InstallUpdateTest, AFailedInstallIsRecordedAndNamed) {
  const auto id = plan_and_prepare();
  // The unpacked build cannot be moved into place.
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.at_step("core.install.extracted",
                 [&faults] { faults.fail_call(1, EIO, vorlane_model::fs::FsCall::rename); });
  auto got = install(id);
  EXPECT_EQ(got.code(), "core_install_failed");
  EXPECT_EQ(got.value()["message"],
            "Не удалось установить Core. Используйте сохранённую копию и RECOVERY.txt.");
  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, ReceiptState::install_failed);
  EXPECT_EQ(stored->error,
            "Установка не завершилась. Восстановите предыдущий Core по RECOVERY.txt.");
  EXPECT_EQ(link_target(root(), "current"), kFirstBuild);
  EXPECT_EQ(framework_.restarts(), 0);
}

// The new build became current, then the clean-up after the switch failed:
// the receipt waits for the new build's boot check, noting what was left,
// and the program restarts into it.
TEST_F(InstallUpdateTest, AFailedCleanUpAfterTheSwitchStillAwaitsTheBoot) {
  const auto id = plan_and_prepare();
  vorlane_testing::FaultFileSystem faults;
  {
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.at_step("core.install.switched",
                   [&faults] { faults.fail_call(1, EIO, vorlane_model::fs::FsCall::list); });
    auto got = install(id);
    ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  }
  EXPECT_EQ(faults.injected_failures(), 1U);
  EXPECT_EQ(link_target(root(), "current"), next_build());
  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, ReceiptState::awaiting_boot);
  ASSERT_TRUE(stored->error);
  EXPECT_TRUE(
      stored->error->starts_with("Core установлен, но уборка после установки не "
                                 "завершилась: "))
      << *stored->error;
  EXPECT_EQ(framework_.restarts(), 1);
}

// A receipt write of the installation fails at the rename: armed at once,
// the write of "installing"; armed once the new build is current, that of
// "awaiting_boot". Either answers the write error and does not restart.
class ReceiptFaultTest : public InstallUpdateTest {
 protected:
  vorlane_desktop::testing::Called install_failing_a_write(const char* after_step) {
    const auto id = plan_and_prepare();
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    auto arm = [&faults] { faults.fail_call(1, EIO, vorlane_model::fs::FsCall::rename); };
    if (after_step) {
      faults.at_step(after_step, arm);
    } else {
      arm();
    }
    auto got = install(id);
    EXPECT_EQ(framework_.restarts(), 0);
    return got;
  }
};

TEST_F(ReceiptFaultTest, BeforeTheInstallNothingIsInstalled) {
  auto got = install_failing_a_write(nullptr);
  EXPECT_EQ(got.code(), "core_receipt_write_failed");
  EXPECT_EQ(stored_state(), ReceiptState::prepared);
  EXPECT_EQ(link_target(root(), "current"), kFirstBuild);
}

// The next start's boot check takes it from "installing".
TEST_F(ReceiptFaultTest, AfterTheInstallTheNewBuildStaysCurrent) {
  auto got = install_failing_a_write("core.install.switched");
  EXPECT_EQ(got.code(), "core_receipt_write_failed");
  EXPECT_EQ(stored_state(), ReceiptState::installing);
  EXPECT_EQ(link_target(root(), "current"), next_build());
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
