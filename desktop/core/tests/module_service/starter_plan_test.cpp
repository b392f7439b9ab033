/*
 * Writes starter packages into a folder and checks what starter_plan makes of them for a real
 * module manager. The outcome has three forms: a plan, no plan when other modules are already
 * there, or an error when a needed package is absent or wrong. Packages are cached one after
 * another while the plan is made, so a failure leaves the earlier ones in the manager, and several
 * tests look at that remainder. A plan activates nothing by itself; it only names the cached
 * versions to switch to.
 */
#include "vorlane_desktop/module_service/starter_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::module_service {
namespace {

namespace stdfs = std::filesystem;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;

// A UI package for a starter row: the table checks only the id and the
// capability, and a UI module needs no worker program.
WorkerPackage starter(const StarterPackage& row, const std::string& version = "1.0.0") {
  WorkerPackage package;
  package.module_id = std::string(row.module_id);
  package.version = version;
  package.provides = {std::string(row.capability)};
  package.ui = true;
  return package;
}

class StarterPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { stdfs::create_directories(folder()); }

  stdfs::path folder() const { return root_.folder() / "starter"; }
  const auto& manager() const { return *root_.manager(); }

  // Goes through the starter table and writes the rows whose file name was asked for. A name that
  // is not in the table is skipped silently, so a misspelt one shows up only as a missing file.
  void write_starters(const std::vector<std::string>& files) {
    for (const auto& row : kStarterPackages) {
      if (std::ranges::find(files, row.file_name) == files.end()) continue;
      write(row.file_name, starter(row));
    }
  }
  void write(std::string_view file, const WorkerPackage& package) {
    // ASSERT_TRUE leaves only this helper when it fails, and the test that called it runs on.
    ASSERT_TRUE(WorkerModuleRoot::write(package, folder() / file));
  }
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    // The snapshot is held in a variable because the loop reads a member of it; a temporary one
    // could be gone before the first entry is read.
    const auto snapshot = manager().snapshot();
    for (const auto& entry : snapshot->entries) ids.push_back(entry.module_ref.id.str());
    return ids;
  }
  static std::vector<std::string> ids_of(const std::vector<ModuleRef>& refs) {
    std::vector<std::string> ids;
    for (const auto& ref : refs) ids.push_back(ref.id.str());
    return ids;
  }

  WorkerModuleRoot root_;
};

// Listed in another order than the ids the plan returns, so the id order expected below cannot
// simply be the order of the files.
const std::vector<std::string> kAll = {"reader.vlmod", "dsl.vlmod", "mdx.vlmod", "converter.vlmod",
                                       "export-mdict.vlmod"};
const std::vector<std::string> kRequired = {"reader.vlmod", "dsl.vlmod", "mdx.vlmod"};

TEST_F(StarterPlanTest, AllFiveBecomeOnePlanOfCachedVersionsInIdOrder) {
  write_starters(kAll);
  // Taken before the starters are cached: the plan must still be based on this revision
  // afterwards, which shows that caching does not move it.
  const auto before = manager().snapshot();
  auto plan = starter_plan(folder(), manager());
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_TRUE(*plan);
  const std::vector<std::string> ids = {"ru.brindlow.converter", "ru.brindlow.export.mdict",
                                        "ru.brindlow.import.dsl", "ru.brindlow.import.mdx",
                                        "ru.brindlow.reader"};
  EXPECT_EQ(ids_of((*plan)->reused), ids);
  EXPECT_EQ((*plan)->next.size(), 5u);
  // Each id must lead to the very version that was cached, not just to some version of the same
  // module.
  for (const auto& ref : (*plan)->reused) EXPECT_EQ((*plan)->next.at(ref.id), ref);
  EXPECT_TRUE((*plan)->previous.empty());
  // The packages come from the local folder, so there is nothing to download and no catalog
  // revision to refer to.
  EXPECT_TRUE((*plan)->downloads.empty());
  EXPECT_EQ((*plan)->download_bytes, 0u);
  EXPECT_EQ((*plan)->catalog_revision, 0u);
  EXPECT_EQ((*plan)->base_revision, before->revision);
  EXPECT_EQ(listed_ids(), ids) << "each is cached";
}

TEST_F(StarterPlanTest, TheTwoOptionalRowsMayBeMissing) {
  write_starters(kRequired);
  auto plan = starter_plan(folder(), manager());
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_TRUE(*plan);
  EXPECT_EQ(ids_of((*plan)->reused),
            (std::vector<std::string>{"ru.brindlow.import.dsl", "ru.brindlow.import.mdx",
                                      "ru.brindlow.reader"}));
}

TEST_F(StarterPlanTest, AMissingMdxFailsWithItsFileErrorAndLeavesTheFirstTwoCached) {
  write_starters({"reader.vlmod", "dsl.vlmod", "converter.vlmod"});
  auto plan = starter_plan(folder(), manager());
  ASSERT_FALSE(plan);
  // The reader and the DSL importer are cached, then the absent MDX file stops the work. The
  // converter's file is there but comes later, so it does not appear among the cached modules.
  EXPECT_EQ(plan.error().code, "file_not_found");
  EXPECT_EQ(listed_ids(),
            (std::vector<std::string>{"ru.brindlow.import.dsl", "ru.brindlow.reader"}));
  EXPECT_TRUE(manager().snapshot()->active.empty());
}

TEST_F(StarterPlanTest, APackageOfAnotherModuleOrWithoutItsCapabilityIsAMismatch) {
  struct Row {
    const char* name;
    WorkerPackage dsl;
  };
  // Row 1 of the table is the DSL importer. This package sits in its file but carries the reader's
  // id, while the next one has the right id and the wrong capability.
  WorkerPackage reader_id = starter(kStarterPackages[1]);
  reader_id.module_id = "ru.brindlow.reader";
  reader_id.version = "2.0.0";  // beside the reader's own 1.0.0
  WorkerPackage no_capability = starter(kStarterPackages[1]);
  no_capability.provides = {"import.mdx"};
  const Row rows[] = {{"the reader's id", reader_id}, {"no import.dsl", no_capability}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each case gets a root of its own, because the reader cached by the first one would still be
    // listed in the second.
    WorkerModuleRoot root;
    const auto starters = root.folder() / "starter";
    stdfs::create_directories(starters);
    // The MDX file is never written, so a mismatch reported here also shows that the DSL package
    // is checked before the next file is looked for.
    ASSERT_TRUE(WorkerModuleRoot::write(starter(kStarterPackages[0]), starters / "reader.vlmod"));
    ASSERT_TRUE(WorkerModuleRoot::write(row.dsl, starters / "dsl.vlmod"));
    auto plan = starter_plan(starters, *root.manager());
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().code, "starter_module_mismatch");
    EXPECT_EQ(plan.error().message, "Пакет не соответствует стартовому модулю");
  }
}

TEST_F(StarterPlanTest, AnythingElseCachedOrActiveMeansNoPlanAndNothingCached) {
  write_starters(kAll);
  WorkerPackage other;
  other.module_id = "org.example.panel";
  other.provides = {"panel.reader"};
  other.ui = true;
  // Caching alone is enough to hold the starters back; the module is installed and activated only
  // further down, and the answer stays the same.
  auto by_hand = root_.cache(other);
  ASSERT_TRUE(by_hand) << by_hand.error();
  auto plan = starter_plan(folder(), manager());
  ASSERT_TRUE(plan) << plan.error();
  // No plan is a success with an empty value, not an error, so callers have to check both the
  // result and what is in it.
  EXPECT_FALSE(*plan);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"org.example.panel"});

  ASSERT_TRUE(root_.install(other));
  ASSERT_TRUE(root_.activate({*by_hand}));
  plan = starter_plan(folder(), manager());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_FALSE(*plan);
}

// A first preparation that failed half-way leaves only starter versions
// behind; the next one prepares them again instead of leaving the
// installation without a reader.
TEST_F(StarterPlanTest, AfterAFailedFirstPreparationTheNextOneTriesAgain) {
  write_starters({"reader.vlmod", "dsl.vlmod"});
  // Fails because the MDX file is absent, and leaves the reader and the DSL importer cached for
  // the second attempt.
  ASSERT_FALSE(starter_plan(folder(), manager()));
  write_starters({"mdx.vlmod"});
  auto plan = starter_plan(folder(), manager());
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_TRUE(*plan) << "only the starters' own versions are listed";
  EXPECT_EQ((*plan)->next.size(), 3u);

  // A starter file replaced by another build no longer owns the version its
  // predecessor cached: that version counts as the user's.
  WorkerModuleRoot other;
  const auto starters = other.folder() / "starter";
  stdfs::create_directories(starters);
  ASSERT_TRUE(WorkerModuleRoot::write(starter(kStarterPackages[0]), starters / "reader.vlmod"));
  // This failure is wanted: it leaves reader 1.0.0 cached before its file is replaced by 1.0.1.
  ASSERT_FALSE(starter_plan(starters, *other.manager()));
  ASSERT_TRUE(
      WorkerModuleRoot::write(starter(kStarterPackages[0], "1.0.1"), starters / "reader.vlmod"));
  plan = starter_plan(starters, *other.manager());
  ASSERT_TRUE(plan) << plan.error();
  // The DSL file is still absent, yet the answer is no plan and not a file error, so the cached
  // versions are compared before the missing package counts.
  EXPECT_FALSE(*plan);
}

}  // namespace
}  // namespace vorlane_desktop::module_service
