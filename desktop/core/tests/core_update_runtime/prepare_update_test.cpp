#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "reviewed_update_fixture.hpp"
#include "vorlane_desktop/core_update_runtime/boot_check.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_sign.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
namespace json = vorlane_model::json;
using testing::read_text;

class PrepareUpdateTest : public testing::ReviewedUpdateTest {
 protected:
  vorlane_desktop::testing::Called prepare(const std::string& token) {
    return data("prepare_core_update", json::Value(token).dump());
  }
  [[nodiscard]] std::string expected_note(const std::string& backup) const {
    return "Vorlane: ручное восстановление Core 0.4.20\n\nПредыдущий подписанный артефакт: " +
           cached_installed().string() + "\nSHA-256: " + installed_.sha256 +
           "\nBackup профиля: " + backup +
           "\n\nЗакройте Vorlane. Верните ссылку current на папку предыдущей версии (на неё "
           "указывает ссылка previous) либо распакуйте предыдущий .tar.gz в новую папку "
           "versions/. Данные профиля и modules находятся отдельно. При несовместимой схеме "
           "восстановите backup через --restore-profile; текущий профиль будет сохранён рядом. "
           "Не заменяйте каталог modules/trust старыми копиями.\n";
  }
  [[nodiscard]] vorlane_model::error::Result<void> save_group() {
    return host_->save_group("g1", "Group", {});
  }
};

TEST_F(PrepareUpdateTest, PreparesTheCacheTheNoteTheReceiptAndThePauses) {
  choose({candidate_file()}, {installed_file()});
  const auto planned = data("plan_core_update", "null").value()["data"];
  auto got = prepare(planned["token"].get<std::string>());
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  const auto review = got.value()["data"];
  const auto id = review["id"].get<std::string>();
  const auto backup_date = review["backup_date"].get<std::string>();
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text(id));
  EXPECT_FALSE(backup_date.empty());
  EXPECT_EQ(backup_date.find_first_not_of("0123456789"), std::string::npos) << backup_date;
  EXPECT_EQ(review["plan"], planned["plan"]);

  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->state, ReceiptState::prepared);
  EXPECT_EQ(stored->error, std::nullopt);
  EXPECT_EQ(stored->backup_receipt.backup_id, review["backup_id"].get<std::string>());
  EXPECT_EQ(stored->backup_receipt.created_unix_seconds, backup_date);
  const auto backup = stored->backup.to_path().value();
  EXPECT_TRUE(stdfs::is_regular_file(backup / "backup.json"));
  EXPECT_EQ(read_text(recovery() / "RECOVERY.txt"), expected_note(backup.string()));
  EXPECT_EQ(read_text(cached_candidate()), candidate_.bytes);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_TRUE(module_pause_held());
  auto refused = save_group();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "core_update_prepared");
  EXPECT_EQ(refused.error().message, "Запись остановлена для подготовленного обновления Core");
}

// With an update prepared, neither a second preparation nor a new plan
// starts, and nothing on disk changes.
TEST_F(PrepareUpdateTest, APreparedUpdateRefusesAnotherPreparationAndAPlan) {
  const auto token = plan();
  ASSERT_TRUE(prepare(token).answer->resolved);
  const auto before = read_text(recovery() / "active.json");
  auto again = prepare(token);
  EXPECT_EQ(again.code(), "core_update_prepared");
  EXPECT_EQ(again.value()["message"], "Core уже подготовлен");
  choose({candidate_file()}, {installed_file()});
  auto planned = data("plan_core_update", "null");
  EXPECT_EQ(planned.code(), "core_update_prepared");
  EXPECT_EQ(planned.value()["message"], "Сначала отмените подготовленное обновление");
  EXPECT_EQ(read_text(recovery() / "active.json"), before);
  EXPECT_EQ(downloads(), 1u);
  // Cancelling gives the library its writes back.
  ASSERT_TRUE(data("cancel_core_update", "null").answer->resolved);
  EXPECT_TRUE(save_group());
  EXPECT_FALSE(module_pause_held());
}

TEST_F(PrepareUpdateTest, ADamagedRecoveryCacheIsRefusedBeforeAnyDownload) {
  const auto token = plan();
  for (const bool removed : {false, true}) {
    if (removed) {
      stdfs::remove(cached_installed());
    } else {
      vorlane_updater::testing::write_text(cached_installed(), installed_.bytes + "!");
    }
    auto got = prepare(token);
    EXPECT_EQ(got.code(), "core_cache_corrupt") << removed;
    EXPECT_EQ(got.value()["message"], "Recovery cache повреждён") << removed;
  }
  EXPECT_EQ(downloads(), 0u);
  EXPECT_FALSE(module_pause_held());
  EXPECT_FALSE(stdfs::exists(recovery() / "active.json"));
  EXPECT_TRUE(save_group());
}

// A matching copy is not asked for again; a wrong one is downloaded over.
TEST_F(PrepareUpdateTest, TheCachedCandidateIsDownloadedOnlyWhenItDoesNotMatch) {
  struct Row {
    const char* name;
    std::string cached;
    std::size_t downloads;
  };
  const Row rows[] = {{"matching", candidate_.bytes, 0},
                      {"wrong bytes", std::string(candidate_.bytes.size(), 'x'), 1},
                      {"wrong size", "short", 1}};
  for (const auto& row : rows) {
    const auto token = plan();
    vorlane_updater::testing::write_text(cached_candidate(), row.cached);
    const auto before = downloads();
    auto got = prepare(token);
    ASSERT_TRUE(got.answer && got.answer->resolved) << row.name << got.answer->json;
    EXPECT_EQ(downloads() - before, row.downloads) << row.name;
    EXPECT_EQ(read_text(cached_candidate()), candidate_.bytes) << row.name;
    ASSERT_TRUE(data("cancel_core_update", "null").answer->resolved) << row.name;
  }
}

// A matching cached copy that its updater did not sign is refused.
TEST_F(PrepareUpdateTest, ACachedCandidateMustCarryTheUpdaterSignature) {
  auto other = settings();
  other.public_key =
      vorlane_model::encoding::base64_encode(vorlane_updater::minisign::public_key_file(
          vorlane_updater::minisign::generate_key().public_key()));
  use_settings(other);
  const auto fresh = plan();
  vorlane_updater::testing::write_text(cached_candidate(), candidate_.bytes);
  auto got = prepare(fresh);
  EXPECT_EQ(got.code(), "core_signature_invalid");
  EXPECT_EQ(got.value()["message"], "Подпись установочного файла Core не подтверждена");
  EXPECT_FALSE(module_pause_held());
}

// A running export stops the preparation after the module pause was
// taken; it is given back and the library keeps writing.
TEST_F(PrepareUpdateTest, RunningWorkRefusesAndLeavesNoPause) {
  const auto token = plan();
  {
    auto exporting = host_->begin_export();
    ASSERT_TRUE(exporting) << exporting.error();
    auto got = prepare(token);
    EXPECT_EQ(got.code(), "core_jobs_active");
    EXPECT_FALSE(module_pause_held());
  }
  EXPECT_TRUE(save_group());
  EXPECT_FALSE(runtime_handle_->has_prepared());
  EXPECT_TRUE(prepare(token).answer->resolved);
}

// A module operation that started after the review.
TEST_F(PrepareUpdateTest, AModuleOperationStartedAfterTheReviewRefuses) {
  const auto token = plan();
  auto pause = trust_.manager().try_pause_updates();
  ASSERT_TRUE(pause);
  auto busy = prepare(token);
  EXPECT_EQ(busy.code(), "module_operation_active");
  EXPECT_EQ(busy.value()["message"], "Дождитесь завершения операции модулей");
  pause->release();
  EXPECT_FALSE(module_pause_held());
}

// The two writes after the backup, RECOVERY.txt and then the receipt,
// each failed at its rename: the write error is the answer, nothing is
// prepared and both pauses are given back.
TEST_F(PrepareUpdateTest, AFailedWriteAfterTheBackupGivesThePausesBack) {
  for (const std::size_t nth : {1u, 2u}) {
    const auto token = plan();
    vorlane_testing::FaultFileSystem faults;
    vorlane_model::fs::ScopedFileSystem installed(faults);
    faults.at_step("backup.root_flushed", [&faults, nth] {
      faults.fail_call(nth, EIO, vorlane_model::fs::FsCall::rename);
    });
    auto got = prepare(token);
    EXPECT_EQ(got.code(), "core_receipt_write_failed") << nth;
    EXPECT_EQ(got.value()["message"], "Не удалось сохранить журнал обновления Core") << nth;
    EXPECT_FALSE(runtime_handle_->has_prepared()) << nth;
    EXPECT_FALSE(module_pause_held()) << nth;
    EXPECT_TRUE(save_group()) << nth;
    EXPECT_EQ(stdfs::exists(recovery() / "RECOVERY.txt"), nth == 2) << nth;
    EXPECT_FALSE(stdfs::exists(recovery() / "active.json")) << nth;
  }
}

// A module operation that ran to its end after the review: the registry
// moved on, so the reviewed plan no longer holds.
TEST_F(PrepareUpdateTest, AModuleOperationFinishedAfterTheReviewMakesThePlanStale) {
  const auto token = plan();
  const auto now = trust_.manager().snapshot().value();
  vorlane_module_contracts::manifest::UpdatePlan same;
  same.base_revision = now.revision;
  same.previous = now.active;
  same.next = now.active;
  auto moved = trust_.manager().apply_update(same, nullptr, {});
  ASSERT_TRUE(moved) << moved.error();
  auto got = prepare(token);
  EXPECT_EQ(got.code(), "core_plan_stale");
  EXPECT_EQ(got.value()["message"], "После review изменился набор модулей");
  EXPECT_FALSE(module_pause_held());
  EXPECT_TRUE(save_group());
}

// A profile whose one dictionary has a sound for each of 200,000
// headwords. Its folders live in /dev/shm where there is one: 200,000
// files are copied and hashed by the backup.
class LargeProfilePrepareTest : public PrepareUpdateTest {
 protected:
  static void SetUpTestSuite() {
    if (const char* tmpdir = std::getenv("TMPDIR")) saved_tmpdir_ = tmpdir;
    if (stdfs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  static void TearDownTestSuite() {
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  static constexpr int kSounds = 200'000;
  // Empty files keep the folders small.
  void add_sounds() const {
    const auto sounds = folder_.path() / "profile/packages/mdict/v1/resources";
    for (int i = 0; i < kSounds; ++i) {
      const auto part = sounds / ("snd-" + std::to_string(i / 1000));
      if (i % 1000 == 0) stdfs::create_directories(part);
      std::ofstream(part / ("word-" + std::to_string(i) + ".spx"));
    }
  }

 private:
  static inline std::optional<std::string> saved_tmpdir_;
};

// The receipt of such an update is written, read back by the preparation's
// pins and by the next start, and does not grow with the backup: the
// backup's own backup.json lists the files.
TEST_F(LargeProfilePrepareTest, AReceiptOverABackupOf200000FilesReadsBack) {
  add_sounds();
  const auto id = plan_and_prepare();
  ASSERT_FALSE(id.empty());
  const auto stored = receipt();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->state, ReceiptState::prepared);
  EXPECT_LT(stdfs::file_size(recovery() / "active.json"), 64U * 1024);
  const auto backup = stored->backup.to_path().value();
  const auto listed = vorlane_host::profile_upgrade::read_backup_receipt(backup);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_GT(listed->files.size(), static_cast<std::size_t>(kSounds));
  EXPECT_EQ(listed->backup_id, stored->backup_receipt.backup_id);
  EXPECT_EQ(listed->modules, stored->backup_receipt.modules);
  EXPECT_TRUE(module_pause_held());

  // A start of this build (the update's previous one) reads it and records
  // the interruption.
  auto checked = check_pending_boot(recovery(), trust_.manager(),
                                    core_updates::testing::capabilities("0.4.20"), this_build_id());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(*checked);
  EXPECT_EQ(receipt()->state, ReceiptState::interrupted_or_rolled_back);
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
