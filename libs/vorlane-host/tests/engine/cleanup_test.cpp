#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "vorlane_host/maintenance/cleanup_path.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;

class CleanupTest : public EngineTest {
 protected:
  // Three versions of one dictionary: the first becomes obsolete.
  std::vector<std::string> three_versions() {
    auto [dict, v1] = import_ready();
    auto v2 = import_ready(dict).second;
    auto v3 = import_ready(dict).second;
    dict_ = dict;
    return {v1, v2, v3};
  }
  stdfs::path package_of(const std::string& id, const std::string& version) {
    return root_ / "packages" / id / version;
  }
  std::string dict_;
};

TEST_F(CleanupTest, ReportCountsRemovedAndLeasedVersions) {
  open();
  auto a = three_versions();
  auto dict_a = dict_;
  auto b = three_versions();
  auto dict_b = dict_;
  auto lease = host().inner()->leases->acquire({dict_b, b[0]});
  ASSERT_TRUE(lease);
  auto size = host().cleanup_size();
  ASSERT_TRUE(size) << size.error();
  EXPECT_GT(*size, 0u);
  auto report = host().cleanup();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->removed_versions, 1u);
  EXPECT_EQ(report->leased_versions, 1u);
  EXPECT_EQ(report->removed_staging, 6u);
  EXPECT_FALSE(stdfs::exists(package_of(dict_a, a[0])));
  EXPECT_TRUE(stdfs::exists(package_of(dict_a, a[1]))) << "the previous version stays";
  EXPECT_TRUE(stdfs::exists(package_of(dict_b, b[0]))) << "a leased version stays";
  // Once the lease is gone the leased version goes too.
  lease = std::unexpected(vorlane_model::error::AppError());
  auto again = host().cleanup();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->removed_versions, 1u);
  EXPECT_EQ(again->leased_versions, 0u);
  EXPECT_EQ(again->removed_staging, 0u);
}

TEST_F(CleanupTest, AVersionFolderDeletedByHandIsStillCounted) {
  open();
  auto versions = three_versions();
  stdfs::remove_all(package_of(dict_, versions[0]));
  auto report = host().cleanup();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->removed_versions, 1u);
}

TEST_F(CleanupTest, ALinkedStagingFolderStopsTheCleanUp) {
  open();
  auto job_id = start();
  wait_for(job_id);
  auto outside = folder_ / "outside";
  stdfs::create_directories(outside);
  write_text(outside / "keep.txt", "keep");
  auto job_folder = root_ / "staging" / job_id;
  stdfs::remove_all(job_folder);
  stdfs::create_directory_symlink(outside, job_folder);
  auto measured = host().cleanup_size();
  auto cleaned = host().cleanup();
  for (const auto* error :
       {measured ? nullptr : &measured.error(), cleaned ? nullptr : &cleaned.error()}) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, "unsafe_cleanup_path");
    EXPECT_EQ(error->message, "Каталог подменён ссылкой");
  }
  EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
}

TEST_F(CleanupTest, ClearJobArtifactsRemovesWhatTheJobLeft) {
  ImportScript failing;
  failing.fail_at = "complete";
  executor_->set_script(failing);
  open();
  auto failed = wait_for(start());
  ASSERT_EQ(failed.stage, JobStage::failed);
  const auto job_folder = root_ / "staging" / failed.job_id;
  ASSERT_TRUE(stdfs::exists(job_folder / "package"));
  // Clean-up keeps a failed job's version; clearing its artefacts does not.
  ASSERT_TRUE(host().cleanup());
  EXPECT_TRUE(stdfs::exists(job_folder / "package"));
  auto cleared = host().clear_job_artifacts(failed.job_id);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->stage, JobStage::failed);
  EXPECT_FALSE(stdfs::exists(job_folder));

  auto interrupted = crafted_job("gone", "v1", JobStage::interrupted);
  save(*host().inner(), interrupted);
  auto now = host().clear_job_artifacts(interrupted.snapshot.job_id);
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(now->stage, JobStage::cancelled) << "folders already gone still update the record";

  auto queued = crafted_job("busy", "v1", JobStage::queued);
  save(*host().inner(), queued);
  auto refused = host().clear_job_artifacts(queued.snapshot.job_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "job_running");
  EXPECT_EQ(refused.error().message, "Сначала остановите задачу");
}

TEST_F(CleanupTest, ClearJobArtifactsChecksPathsAndTakesRebuilds) {
  open();
  auto rebuild = crafted_job("", "", JobStage::failed);
  rebuild.snapshot.kind = vorlane_model::jobs::JobKind::rebuild_search;
  rebuild.import_binding.reset();
  rebuild.source.reset();
  save(*host().inner(), rebuild);
  auto cleared = host().clear_job_artifacts(rebuild.snapshot.job_id);
  ASSERT_TRUE(cleared) << cleared.error();

  auto job = crafted_job("linked", "v1", JobStage::failed);
  save(*host().inner(), job);
  auto outside = folder_ / "elsewhere";
  stdfs::create_directories(outside);
  write_text(outside / "keep.txt", "keep");
  stdfs::create_directory_symlink(outside, root_ / "staging" / job.snapshot.job_id);
  auto refused = host().clear_job_artifacts(job.snapshot.job_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "unsafe_cleanup_path");
  EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
}

}  // namespace
}  // namespace vorlane_host::testing

namespace vorlane_host::maintenance {
namespace {

namespace stdfs = std::filesystem;

TEST(CleanupPath, ChecksEveryStepBelowTheRoot) {
  vorlane_testing::TestFolder folder;
  const auto root = folder.path() / "profile";
  stdfs::create_directories(root / "staging" / "job");
  stdfs::create_directories(folder.path() / "outside");
  stdfs::create_directory_symlink(folder.path() / "outside", root / "linked");
  struct Case {
    stdfs::path path;
    std::optional<bool> exists;  // none: refused with the message
    std::string message;
  };
  for (const auto& [path, exists, message] : std::vector<Case>{
           {root, true, ""},
           {root / "staging" / "job", true, ""},
           {root / "staging" / "missing" / "deeper", false, ""},
           {folder.path() / "outside", std::nullopt, "Путь очистки вне профиля"},
           {root / "staging" / ".." / "staging", std::nullopt, "Недопустимый путь очистки"},
           {root / "linked" / "x", std::nullopt, "Каталог подменён ссылкой"},
       }) {
    auto answer = checked_cleanup_path(root, path);
    if (exists) {
      ASSERT_TRUE(answer) << path << " " << answer.error();
      EXPECT_EQ(*answer, *exists) << path;
      continue;
    }
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error().code, "unsafe_cleanup_path") << path;
    EXPECT_EQ(answer.error().message, message) << path;
  }
}

TEST(CleanupPath, SizesCountRegularFilesOnceAndNothingBehindLinks) {
  vorlane_testing::TestFolder folder;
  const auto root = folder.path();
  stdfs::create_directories(root / "tree" / "sub");
  stdfs::create_directories(root / "elsewhere");
  testing::write_text(root / "tree" / "a", std::string(100, 'a'));
  testing::write_text(root / "tree" / "sub" / "b", std::string(20, 'b'));
  testing::write_text(root / "elsewhere" / "big", std::string(5000, 'c'));
  stdfs::create_symlink(root / "tree" / "a", root / "tree" / "sub" / "link-to-a");
  stdfs::create_directory_symlink(root / "elsewhere", root / "tree" / "linked-folder");
  auto size = cleanup_dir_size(root, root / "tree");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, 120u);
  auto missing = cleanup_dir_size(root, root / "nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0u);
}

}  // namespace
}  // namespace vorlane_host::maintenance
