/*
 * Moves a profile's library to a new folder by copying it, and checks what the copy holds and what
 * a refusal leaves behind. The caller passes a commit step that can still fail the whole move; the
 * tests count its calls or make it fail. Success leaves the old profile as it was and rewrites the
 * staging paths inside the copied jobs. After a failure neither the target nor a temporary
 * `.vorlane-relocate-` folder may remain.
 */
#include "vorlane_host/profile/relocation.hpp"

#include <gtest/gtest.h>

#include "profile_fixture.hpp"
#include "vorlane_module_contracts/worker/stored_source.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_host::profile_upgrade {
namespace {

using profile_test::count_prefixed;
using profile_test::make_profile;
using profile_test::snapshot;
using profile_test::tree_difference;
namespace stdfs = std::filesystem;

// The order of the members matters: `profile` is built from `folder`. The commit step captures
// `this`, so a scene must stay where it was made and must not be copied.
struct RelocationScene {
  vorlane_testing::TestFolder folder;
  stdfs::path profile = folder / "profile";
  int commits = 0;
  CommitStep commit = [this]() -> vorlane_model::error::Result<void> {
    ++commits;
    return {};
  };

  RelocationScene() { make_profile(profile); }
};

TEST(RelocationTest, CopiesTheLibraryAndPointsJobsAtTheNewStaging) {
  RelocationScene scene;
  auto before = snapshot(scene.profile);
  auto target = scene.folder / "chosen/profile";
  ASSERT_TRUE(relocate_locked(scene.profile, target, scene.commit));
  // The commit step runs exactly once for a successful move.
  EXPECT_EQ(scene.commits, 1);
  EXPECT_EQ(tree_difference(before, snapshot(scene.profile)), "") << "the old profile is untouched";

  auto moved = snapshot(target);
  EXPECT_TRUE(moved.contains("staging/job-a/input/words.dsl"));
  EXPECT_FALSE(moved.contains("staging/.source-abc123/chosen.dsl")) << "import workspaces stay";
  EXPECT_FALSE(moved.contains("search-assist.sqlite"));
  EXPECT_FALSE(stdfs::exists(target / "host.lock"));
  EXPECT_TRUE(moved["packages/en-ru/v1/content.sqlite"] ==
              before["packages/en-ru/v1/content.sqlite"]);
  EXPECT_EQ(count_prefixed(target.parent_path(), ".vorlane-relocate-"), 0);

  auto catalog = vorlane_storage::catalog::Catalog::open(target);
  ASSERT_TRUE(catalog);
  auto job = catalog->job("job-a").value().value();
  namespace contracts = vorlane_module_contracts::import;
  auto source = contracts::source_codec::deserialize(job["source"]).value().value();
  // Stored job paths hold the resolved form of the target, so the expected paths are built from
  // its canonical path; a link above the test folder would otherwise make them differ.
  auto canonical_target = stdfs::canonical(target);
  EXPECT_EQ(source.main, canonical_target / "staging/job-a/input/words.dsl");
  EXPECT_EQ(source.scratch_dir, canonical_target / "staging/job-a/scratch");
  ASSERT_EQ(source.attachments.size(), 1u);
  EXPECT_EQ(source.attachments[0], "/outside/extra.css") << "paths outside staging stay";
  auto sources = contracts::fingerprints_codec::deserialize(job["sources"]).value();
  EXPECT_EQ(sources.at(0).path, canonical_target / "staging/job-a/input/words.dsl");
}

TEST(RelocationTest, RefusesOverlappingOrOccupiedTargets) {
  RelocationScene scene;
  stdfs::create_directories(scene.folder / "taken");
  // In turn: the profile itself, a folder inside it, the folder around it, and an unrelated folder
  // that already exists. The last is empty and still counts as occupied.
  for (const auto& target : {scene.profile, scene.profile / "inner", scene.folder.path(),
                             scene.folder / "taken"}) {
    auto moved = relocate_locked(scene.profile, target, scene.commit);
    ASSERT_FALSE(moved) << target;
    EXPECT_EQ(moved.error().code, "working_folder_occupied") << target;
    EXPECT_EQ(moved.error().message,
              "В выбранной папке уже есть профиль Vorlane. Выберите другую папку.");
  }
  // A refused target must never reach the commit step, which would record a move that did not
  // happen.
  EXPECT_EQ(scene.commits, 0);
  EXPECT_TRUE(stdfs::is_empty(scene.folder / "taken"));
}

TEST(RelocationTest, AFailingCommitLeavesNothingAtTheTarget) {
  RelocationScene scene;
  auto target = scene.folder / "chosen/profile";
  CommitStep failing = []() -> vorlane_model::error::Result<void> {
    return vorlane_model::error::fail("working_folder_write_failed",
                                      "Не удалось сохранить рабочую папку");
  };
  auto moved = relocate_locked(scene.profile, target, failing);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, "working_folder_write_failed");
  EXPECT_FALSE(stdfs::exists(target));
  EXPECT_EQ(count_prefixed(target.parent_path(), ".vorlane-relocate-"), 0);
  // The same target works at once, because the failed attempt left no folder there that would
  // count as occupied.
  EXPECT_TRUE(relocate_locked(scene.profile, target, scene.commit)) << "a retry succeeds";
}

TEST(RelocationTest, RefusesLinksInTheCopiedTrees) {
  RelocationScene scene;
  // The link sits in a job folder, which is part of what gets copied. It has to be refused, not
  // followed or skipped, and nothing may be left at the target.
  stdfs::create_symlink("/etc/hostname", scene.profile / "staging/job-a/link");
  auto target = scene.folder / "chosen/profile";
  auto moved = relocate_locked(scene.profile, target, scene.commit);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, "profile_backup_invalid");
  EXPECT_FALSE(stdfs::exists(target));
  EXPECT_EQ(count_prefixed(target.parent_path(), ".vorlane-relocate-"), 0);
}

}  // namespace
}  // namespace vorlane_host::profile_upgrade
