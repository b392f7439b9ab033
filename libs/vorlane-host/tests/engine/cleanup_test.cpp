/*
 * Checks what the host removes from a profile's packages and staging folders, what it keeps, and
 * when it refuses to touch anything. The tests create state by running scripted imports or by
 * saving crafted job records, call an operation, and then compare its report with the disk. Leases
 * protect obsolete versions, and a folder replaced by a link must stop the work before anything
 * behind it is lost. The last two tests call the path check and the size count directly, without a
 * host.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "engine_fixture.hpp"
#include "vorlane_host/maintenance/cleanup_path.hpp"
#include "vorlane_model/error/try.hpp"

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
  // Holds the dictionary of the latest three_versions call, so a test that makes two must copy it
  // in between.
  std::string dict_;
};

TEST_F(CleanupTest, ReportCountsRemovedAndLeasedVersions) {
  open();
  auto a = three_versions();
  auto dict_a = dict_;
  auto b = three_versions();
  auto dict_b = dict_;
  // The lease is on an obsolete version, which clean-up would otherwise remove as it does the
  // first version of the other dictionary.
  auto lease = host().inner()->leases->acquire({dict_b, b[0]});
  ASSERT_TRUE(lease);
  auto size = host().cleanup_size();
  ASSERT_TRUE(size) << size.error();
  EXPECT_GT(*size, 0u);
  auto report = host().cleanup();
  ASSERT_TRUE(report) << report.error();
  // Two dictionaries with three imports each leave two obsolete versions, one removed and one kept
  // by its lease, and six staging folders of finished jobs.
  EXPECT_EQ(report->removed_versions, 1u);
  EXPECT_EQ(report->leased_versions, 1u);
  EXPECT_EQ(report->removed_staging, 6u);
  EXPECT_FALSE(stdfs::exists(package_of(dict_a, a[0])));
  EXPECT_TRUE(stdfs::exists(package_of(dict_a, a[1]))) << "the previous version stays";
  EXPECT_TRUE(stdfs::exists(package_of(dict_b, b[0]))) << "a leased version stays";
  // Once the lease is gone the leased version goes too.
  lease = std::unexpected(vorlane_model::error::AppError());
  // The staging folders went in the first run, so this one finds just the version whose lease has
  // ended.
  auto again = host().cleanup();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->removed_versions, 1u);
  EXPECT_EQ(again->leased_versions, 0u);
  EXPECT_EQ(again->removed_staging, 0u);
}

TEST_F(CleanupTest, AVersionFolderDeletedByHandIsStillCounted) {
  open();
  auto versions = three_versions();
  // The package is gone but its version is still recorded, so clean-up has to finish the removal
  // and count it rather than fail on the missing folder.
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
  // The link takes the place of a finished job's folder, which clean-up would normally delete.
  // Following it would destroy keep.txt.
  auto job_folder = root_ / "staging" / job_id;
  stdfs::remove_all(job_folder);
  stdfs::create_directory_symlink(outside, job_folder);
  // Measuring has to refuse as well as cleaning, because it would otherwise count files outside
  // the profile.
  auto measured = host().cleanup_size();
  auto cleaned = host().cleanup();
  // A call that succeeded gives a null pointer here, so the first assertion catches an operation
  // that did not refuse.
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
  // The script fails at its last named step, by which time the package has been staged, so there
  // is something to clear.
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

  // This record has no folders on disk. An interrupted job becomes cancelled once cleared, whereas
  // the failed one above keeps its stage.
  auto interrupted = crafted_job("gone", "v1", JobStage::interrupted);
  save(*host().inner(), interrupted);
  auto now = host().clear_job_artifacts(interrupted.snapshot.job_id);
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(now->stage, JobStage::cancelled) << "folders already gone still update the record";

  // A queued job may still run and need its folder, so it has to be stopped first.
  auto queued = crafted_job("busy", "v1", JobStage::queued);
  save(*host().inner(), queued);
  auto refused = host().clear_job_artifacts(queued.snapshot.job_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "job_running");
  EXPECT_EQ(refused.error().message, "Сначала остановите задачу");
}

TEST_F(CleanupTest, ClearJobArtifactsChecksPathsAndTakesRebuilds) {
  open();
  // A rebuild job has no import binding and no source, so clearing must not depend on either being
  // set.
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
  // Here the link stands at the job's own staging folder, the very path that clearing would
  // delete.
  stdfs::create_directory_symlink(outside, root_ / "staging" / job.snapshot.job_id);
  auto refused = host().clear_job_artifacts(job.snapshot.job_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "unsafe_cleanup_path");
  EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
}

// Each profile folder replaced by a link to a folder outside the profile,
// under every operation that removes files: nothing outside may go.
TEST_F(CleanupTest, OpeningRemovesTheFoldersDeadWorkerRunsLeftInAJobFolder) {
  // The folders are made before the host opens, because the sweep under test is part of opening.
  const auto job = root_ / "staging" / vorlane_model::id::new_uuid_v4_text();
  for (const char* name : {".worker-outbox-a1b2c3", ".worker-private-a1b2c3"}) {
    stdfs::create_directories(job / name);
    write_text(job / name / "batch-1", "records");
  }
  stdfs::create_directories(job / "package");
  // The same name without the leading dot is not a worker's folder by the sweep's rule, so it must
  // survive, as must the package.
  stdfs::create_directories(job / "worker-outbox-a1b2c3");
  open();
  EXPECT_FALSE(stdfs::exists(job / ".worker-outbox-a1b2c3"));
  EXPECT_FALSE(stdfs::exists(job / ".worker-private-a1b2c3"));
  EXPECT_TRUE(stdfs::exists(job / "package"));
  EXPECT_TRUE(stdfs::exists(job / "worker-outbox-a1b2c3"));
}

class LinkedFolderTest : public CleanupTest {
 protected:
  using Operation = std::function<vorlane_model::error::Result<void>()>;

  // Something to remove in both folders: an obsolete version, the folders
  // of ready jobs, a failed job's staged package and leftovers of an
  // earlier run for the sweep at opening.
  void fill(const std::string& label) {
    // Each case gets a profile and an outside folder of its own, so a link or removal in one
    // cannot affect the next.
    root_ = folder_ / label / "profile";
    outside_ = folder_ / label / "outside";
    stdfs::create_directories(root_);
    stdfs::create_directories(outside_);
    open();
    three_versions();
    ImportScript failing;
    failing.fail_at = "complete";
    executor_->set_script(failing);
    failed_ = wait_for(start()).job_id;
    // Goes back to the default script, so that the imports of the next case succeed again.
    executor_->set_script({});
    stdfs::create_directories(root_ / "staging" / ".source-AbC123");
    write_text(root_ / "staging" / ".source-AbC123" / "file.txt", "workspace");
    const auto unknown = root_ / "staging" / vorlane_model::id::new_uuid_v4_text() / "input";
    stdfs::create_directories(unknown);
    write_text(unknown / "file.txt", "input");
    // A job's record turns final a moment before the worker lets it go.
    std::lock_guard idle(host().inner()->worker_mutex);
  }
  // Moves the real folder out and links to it from the old place. An operation that followed the
  // link would thus find exactly the content it is used to deleting.
  void link(const std::string& name) {
    stdfs::rename(root_ / name, outside_ / name);
    stdfs::create_directory_symlink(outside_ / name, root_ / name);
  }
  // What lies outside, by path: a removal there is what must not happen.
  std::set<std::string> outside_files() const {
    // Folders are listed as well as files, with paths relative to the outside folder. The
    // comparison notices entries removed or added, but not changed content.
    std::set<std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(outside_))
      files.insert(entry.path().lexically_relative(outside_).string());
    return files;
  }

  stdfs::path outside_;
  std::string failed_;
};

TEST_F(LinkedFolderTest, NoOperationRemovesThroughALinkedProfileFolder) {
  using vorlane_model::error::Result;
  // The operations are built once, before any profile exists. They capture by reference, so each
  // call sees the root, dictionary and failed job that the latest fill has set.
  const std::map<std::string, Operation> operations = {
      {"cleanup", [&] { return outcome(host().cleanup()); }},
      {"cleanup_size", [&] { return outcome(host().cleanup_size()); }},
      {"clear_job_artifacts", [&] { return outcome(host().clear_job_artifacts(failed_)); }},
      {"removal",
       [&]() -> Result<void> {
         VORLANE_TRY(host().remove_dictionary(dict_));
         return outcome(host().cleanup());
       }},
      {"relocation",
       [&] {
         return host().relocate_profile(root_.parent_path() / "moved",
                                        []() -> Result<void> { return {}; });
       }},
      {"opening",
       [&]() -> Result<void> {
         // The running host is closed first, since this operation opens the same profile again.
         close();
         return outcome(Host::open_prepared(ProfileHandle{root_, {}, {}}, true, executor_));
       }},
  };
  struct Refusal {
    std::string code;
    std::string message;
  };
  const Refusal linked{"unsafe_cleanup_path", "Каталог подменён ссылкой"};
  const Refusal foreign{"profile_backup_invalid", "Некорректный backup или путь профиля"};
  struct Case {
    std::string folder;
    std::string operation;
    std::optional<Refusal> refusal;  // none: the operation succeeds
  };
  // Each of the six operations meets each of the two linked folders. Relocation has its own
  // refusal, and opening with linked packages is the single case that succeeds.
  const std::vector<Case> cases = {
      {"staging", "cleanup", linked},
      {"packages", "cleanup", linked},
      {"staging", "cleanup_size", linked},
      {"packages", "cleanup_size", linked},
      {"staging", "clear_job_artifacts", linked},
      {"packages", "clear_job_artifacts", linked},
      {"staging", "removal", linked},
      {"packages", "removal", linked},
      {"staging", "relocation", foreign},
      {"packages", "relocation", foreign},
      {"staging", "opening", linked},
      {"packages", "opening", std::nullopt},  // the opening removes nothing there
  };
  for (const auto& [name, operation, refusal] : cases) {
    const auto label = name + " " + operation;
    fill(name + "-" + operation);
    link(name);
    const auto before = outside_files();
    // With nothing outside, the comparison after the operation would pass without proving
    // anything.
    ASSERT_FALSE(before.empty()) << label;
    auto answer = operations.at(operation)();
    // Checked before the answer is looked at, so it holds for refused and successful operations
    // alike.
    EXPECT_EQ(outside_files(), before) << label;
    // The host must be closed before the next fill points the root at another profile.
    close();
    if (!refusal) {
      EXPECT_TRUE(answer) << label << " " << answer.error();
      continue;
    }
    // Records the failure and goes on, so one operation that was not refused does not hide the
    // remaining cases, and error() is not read from a success.
    if (answer) {
      ADD_FAILURE() << label << " was not refused";
      continue;
    }
    EXPECT_EQ(answer.error().code, refusal->code) << label;
    EXPECT_EQ(answer.error().message, refusal->message) << label;
  }
}

}  // namespace
}  // namespace vorlane_host::testing

namespace vorlane_host::maintenance {
namespace {

namespace stdfs = std::filesystem;

// A path within the root answers whether it exists; a missing folder is false, not an error.
// Refused are paths outside the root, paths with a ".." step even when they lead back inside, and
// paths that pass through a link.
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
  // In linked/x the link is the middle step and x does not exist, so checking the final path alone
  // would not be enough.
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
  // The links would add 100 bytes for the second way to a and 5000 for the folder elsewhere.
  stdfs::create_symlink(root / "tree" / "a", root / "tree" / "sub" / "link-to-a");
  stdfs::create_directory_symlink(root / "elsewhere", root / "tree" / "linked-folder");
  auto size = cleanup_dir_size(root, root / "tree");
  ASSERT_TRUE(size) << size.error();
  // The two real files give 100 + 20, and neither link adds to it.
  EXPECT_EQ(*size, 120u);
  // A tree that is not there has size zero, so callers need not test for it first.
  auto missing = cleanup_dir_size(root, root / "nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0u);
}

}  // namespace
}  // namespace vorlane_host::maintenance
