/*
 * Runs the plan_core_update command against scripted file dialogs and checks the answer, the
 * selection the runtime keeps and the artefact copied into the recovery cache. A successful plan
 * reads the candidate from the first dialog and the installed build from the second, stores the
 * copy and leaves a selection whose token the later prepare step must quote. The refusals and
 * cancelled dialogs are judged by what they leave behind, so several tests plan once first and
 * compare the token afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reviewed_update_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::core_update_runtime {
namespace {

namespace stdfs = std::filesystem;
namespace json = vorlane_model::json;
using testing::read_text;

class PlanUpdateTest : public testing::ReviewedUpdateTest {
 protected:
  // Answers 0 when the file cannot be read by stat, so a caller has to rule out 0 before comparing
  // two results. A copy put in place by a rename gets another inode even with identical bytes,
  // which a comparison of contents would miss.
  [[nodiscard]] ino_t cache_inode() const {
    struct stat info {};
    return ::stat(cached_installed().c_str(), &info) == 0 ? info.st_ino : 0;
  }
};

TEST_F(PlanUpdateTest, WithTheChannelOnNoDialogOpens) {
  auto online = settings();
  online.online = true;
  use_settings(online);
  auto got = data("plan_core_update", "null");
  EXPECT_EQ(got.code(), "core_update_online");
  EXPECT_EQ(got.value()["message"], "Основа обновляется через канал QA");
  // This comes last because the command has no runtime to ask from here on. The check for empty
  // titles below covers both calls.
  state_.find<core_update_commands::CoreUpdateState>()->runtime = nullptr;
  got = data("plan_core_update", "null");
  EXPECT_EQ(got.code(), "core_updater_unconfigured");
  EXPECT_EQ(got.value()["message"], "В этой сборке не настроены ключи доверия обновлений Core");
  EXPECT_TRUE(framework_.titles().empty());
}

TEST_F(PlanUpdateTest, ReviewsThePlanAndKeepsTheInstalledArtifact) {
  choose({candidate_file()}, {installed_file()});
  auto got = data("plan_core_update", "null");
  ASSERT_TRUE(got.answer && got.answer->resolved) << got.answer->json;
  const auto review = got.value()["data"];
  const auto token = review["token"].get<std::string>();
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text(token)) << token;
  // The expected text is compared byte for byte, so field order counts as well. The token differs
  // on each run and is therefore spliced in from the answer after its form is checked.
  // download_bytes is the size of the candidate alone; the installed artefact adds nothing to it.
  const std::string plan = R"({"previous_build_id":")" + this_build_id() +
                           R"(","next_build_id":"qa/0.5.0/)" + std::string(40, 'a') +
                           R"(","previous_version":"0.4.20","next_version":"0.5.0",)"
                           R"("registry_revision":0,"module_set":{},"download_bytes":)" +
                           std::to_string(candidate_.bytes.size()) + "}";
  EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":{"token":")" + token + R"(","plan":)" +
                                  plan + R"(},"t_service_ms":0.0})");
  ASSERT_TRUE(runtime_handle_->selection());
  EXPECT_EQ(runtime_handle_->selection()->token, token);
  EXPECT_EQ(read_text(cached_installed()), installed_.bytes);
  EXPECT_EQ(framework_.titles(),
            (std::vector<std::string>{"Descriptor нового Core",
                                      "Descriptor установленного Core для recovery cache"}));
  // Two dialogs opened but one filter is held, so this list does not run parallel to titles().
  ASSERT_EQ(framework_.filters().size(), 1u);
  EXPECT_EQ(framework_.filters()[0].name, "Подписанный descriptor");
  EXPECT_EQ(framework_.filters()[0].extensions, std::vector<std::string>{"json"});
}

// The second review replaces the first: the older token is stale, the
// cached artefact that still matches is left as it was.
TEST_F(PlanUpdateTest, PlanningAgainReplacesTheSelectionAndKeepsTheCache) {
  const auto first = plan();
  const auto inode = cache_inode();
  // Without this, two failed lookups would compare equal as 0 and the test would pass with no
  // cached file.
  ASSERT_NE(inode, 0u);
  const auto second = plan();
  ASSERT_NE(first, second);
  EXPECT_EQ(cache_inode(), inode);
  auto stale = data("prepare_core_update", json::Value(first).dump());
  EXPECT_EQ(stale.code(), "core_plan_stale");
  EXPECT_EQ(stale.value()["message"], "План Core больше недоступен");
  EXPECT_EQ(runtime_handle_->selection()->token, second);
}

TEST_F(PlanUpdateTest, ACancelledDialogAnswersNullAndKeepsTheSelection) {
  const auto token = plan();
  struct Row {
    const char* name;
    std::vector<stdfs::path> candidate;
    std::vector<stdfs::path> installed;
    std::size_t dialogs;
  };
  // An empty list stands for a dialog closed without a choice. Cancelling the first must keep the
  // second from opening, hence one dialog against two.
  const Row rows[] = {{"first cancelled", {}, {installed_file()}, 1},
                      {"second cancelled", {candidate_file()}, {}, 2}};
  for (const auto& row : rows) {
    // Titles pile up over the whole test, so each row counts only the ones it added.
    const auto before = framework_.titles().size();
    choose(row.candidate, row.installed);
    auto got = data("plan_core_update", "null");
    ASSERT_TRUE(got.answer && got.answer->resolved) << row.name;
    EXPECT_EQ(got.answer->json, R"({"api_version":1,"data":null,"t_service_ms":0.0})") << row.name;
    EXPECT_EQ(framework_.titles().size() - before, row.dialogs) << row.name;
    EXPECT_EQ(runtime_handle_->selection()->token, token) << row.name;
  }
}

// Every refusal leaves the selection as it was.
TEST_F(PlanUpdateTest, RefusalsLeaveTheSelection) {
  const auto token = plan();
  const auto beside = releases() / installed_.file;
  struct Row {
    const char* name;
    stdfs::path candidate;
    std::function<void()> change;
    const char* code;
    const char* message;
  };
  // The rows share one file on disk and nothing restores it between them, so their order matters:
  // intact, one byte too long, right length with wrong bytes, then gone. The removal has to stay
  // last.
  const Row rows[] = {
      {"the candidate twice", candidate_file(), [] {}, "core_build_mismatch",
       "Recovery artifact должен соответствовать build ID установленного Core"},
      {"an artefact changed beside its descriptor", installed_file(),
       [&] { vorlane_updater::testing::write_text(beside, installed_.bytes + "!"); },
       "core_file_oversize", "Файл Core превышает разрешённый размер"},
      {"an artefact of the same size but other bytes", installed_file(),
       [&] {
         // Flipping the lowest bit of the first byte, for example 0x50 to 0x51, keeps the length,
         // so the size check passes and only the SHA-256 can differ.
         auto other = installed_.bytes;
         other[0] = static_cast<char>(other[0] ^ 1);
         vorlane_updater::testing::write_text(beside, other);
       },
       "core_artifact_mismatch", "Размер или SHA-256 Core не совпадает с descriptor"},
      {"no artefact beside its descriptor", installed_file(), [&] { stdfs::remove(beside); },
       "file_not_found", nullptr},
  };
  for (const auto& row : rows) {
    row.change();
    // The row's path answers the second dialog, for the installed build, despite the field's name;
    // the first dialog gets the valid candidate in each row.
    choose({candidate_file()}, {row.candidate});
    auto got = data("plan_core_update", "null");
    EXPECT_EQ(got.code(), row.code) << row.name;
    // A null message means that only the code is compared.
    if (row.message) {
      EXPECT_EQ(got.value()["message"], row.message) << row.name;
    }
    EXPECT_EQ(runtime_handle_->selection()->token, token) << row.name;
  }
}

// The copy into the recovery cache is the planning's one write.
TEST_F(PlanUpdateTest, AFailedCacheWriteLeavesNoSelectionAndNoCopy) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // Has to be armed before the command runs: the first rename, which would put the finished copy
  // in place, then fails with EIO.
  faults.fail_call(1, EIO, vorlane_model::fs::FsCall::rename);
  choose({candidate_file()}, {installed_file()});
  auto got = data("plan_core_update", "null");
  EXPECT_EQ(got.code(), "core_receipt_write_failed");
  EXPECT_FALSE(runtime_handle_->selection());
  EXPECT_FALSE(stdfs::exists(cached_installed()));
}

// Work the engine still runs, and too little space where the new build
// goes, are refused by the plan.
TEST_F(PlanUpdateTest, RunningWorkAndTheInstallRootsSpaceAreChecked) {
  {
    // The export lasts until the end of this block, so the second half can be refused for space
    // and not for running work.
    auto exporting = host_->begin_export();
    ASSERT_TRUE(exporting) << exporting.error();
    choose({candidate_file()}, {installed_file()});
    EXPECT_EQ(data("plan_core_update", "null").code(), "core_jobs_active");
  }
  auto tight = settings();
  const auto install_root = root();
  tight.free_space =
      [install_root](const stdfs::path& path) -> vorlane_model::error::Result<std::uint64_t> {
    // The install root reports 10 bytes and any other path 2^40, about 1.1 trillion, so only the
    // install root can cause the refusal. The shift needs the 64-bit type, as a 32-bit int cannot
    // be shifted by 40.
    return path == install_root ? 10 : std::uint64_t{1} << 40;
  };
  use_settings(tight);
  choose({candidate_file()}, {installed_file()});
  auto got = data("plan_core_update", "null");
  EXPECT_EQ(got.code(), "core_space_insufficient");
  EXPECT_EQ(got.value()["message"], "Недостаточно места для Core и проверенного recovery cache");
  EXPECT_FALSE(runtime_handle_->selection());
}

}  // namespace
}  // namespace vorlane_desktop::core_update_runtime
