/*
 * Checks the paged list that ModuleOperations::list makes from the stored packages, the active set
 * and the catalog. Tests fill the store through modules_ and the manager, then read it back with
 * page(). A cursor holds only while the revision it was made under does, and that revision joins
 * the snapshot, inventory and catalog revisions with the include choice. IncludeTest sets up one
 * shared state and reads it under different includes to compare the rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "operations_fixture.hpp"

namespace vorlane_desktop::module_operations::testing {
namespace {

// Adds helpers that ask for a page and work out the revision expected of it from the manager's own
// state.
class ModuleListTest : public OperationsTest {
 protected:
  // A refused request is recorded as a failure but gives an empty page, so callers assert the
  // number of items before they index into them. The module id must be one that parses.
  ModulePage page(std::optional<ModuleListKind> include, std::optional<std::string> cursor = {},
                  std::optional<std::string> module_id = {}) {
    ModulePageRequest request;
    request.include = include;
    request.cursor = std::move(cursor);
    if (module_id) request.module_id = id_of(*module_id);
    auto listed = ops_->list(request);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : ModulePage{};
  }
  // Builds the expected text, for example 4:7:0:Some(Installed) for snapshot 4, inventory 7 and no
  // readable catalog. `include` is passed in its written form, \"None\" when the request has none.
  std::string revision_now(std::string_view include) const {
    auto inventory = manager().inventory_revision();
    auto catalog = manager().catalog();
    return std::to_string(snapshot().revision) + ":" + std::to_string(*inventory) + ":" +
           std::to_string(catalog ? catalog->revision : 0) + ":" + std::string(include);
  }
  // `count` versions of one module: a cached package and further rows
  // recorded as cached beside it.
  void store_versions(int count) {
    auto ref = modules_.cache(module("ru.example.many"));
    ASSERT_TRUE(ref) << ref.error();
    const auto entry = stored_entry(*ref);
    // Starts at 1 because the cached package, at the default 1.0.0, is the first version: a count
    // of 250 adds 1.1.1 to 1.1.249.
    for (int i = 1; i < count; ++i) {
      ASSERT_TRUE(manager().db()->save_cached(offer(entry, "1.1." + std::to_string(i)), "release"));
    }
  }
  // The pointer leads into `page`, so keep the page in a local for as long as the row is used.
  // Gives null when no row has both the id and the exact version text.
  static const ModuleRow* row_of(const ModulePage& page, std::string_view id,
                                 std::string_view version) {
    for (const auto& row : page.items) {
      if (row.module_ref.id.str() == id && row.module_ref.version.text() == version) return &row;
    }
    return nullptr;
  }
};

TEST_F(ModuleListTest, TwoHundredFiftyVersionsComeInPagesOfOneHundredOneHundredAndFifty) {
  store_versions(250);
  auto first = page(ModuleListKind::installed);
  ASSERT_EQ(first.items.size(), 100u);
  ASSERT_TRUE(first.next_cursor);
  auto second = page(ModuleListKind::installed, first.next_cursor);
  ASSERT_EQ(second.items.size(), 100u);
  ASSERT_TRUE(second.next_cursor);
  auto third = page(ModuleListKind::installed, second.next_cursor);
  EXPECT_EQ(third.items.size(), 50u);
  EXPECT_FALSE(third.next_cursor);
  // The next page starts after the last row shown and does not repeat it.
  EXPECT_NE(first.items.back().module_ref, second.items.front().module_ref);
  // The expected revision is read after all three pages, so this also shows that listing moves
  // none of the counters.
  EXPECT_EQ(first.revision, revision_now("Some(Installed)"));
}

TEST_F(ModuleListTest, ACursorFromAnotherRevisionOrIncludeIsStaleAndOneWithoutABarInvalid) {
  // 101 rows are the fewest that leave a next page, as a page holds 100.
  store_versions(101);
  auto first = page(ModuleListKind::installed);
  ASSERT_TRUE(first.next_cursor);
  ModulePageRequest request;
  // The cursor was made for installed, so asking for managed with it is stale although nothing in
  // the store has changed.
  request.include = ModuleListKind::managed;
  request.cursor = first.next_cursor;
  expect_error(ops_->list(request), "cursor_stale", "Список модулей изменился; обновите его");
  request.include = ModuleListKind::installed;
  request.cursor = "no bar here";
  expect_error(ops_->list(request), "invalid_cursor", "Некорректная страница");
  request.cursor = first.next_cursor;
  request.module_id = id_of("ru.example.other");
  EXPECT_TRUE(ops_->list(request)) << "the module id is not part of the revision";

  // An empty catalog is enough: its revision moves the third part from 0 to 3, and the cursor no
  // longer matches.
  store_catalog(3, {});
  request.module_id.reset();
  expect_error(ops_->list(request), "cursor_stale");
  EXPECT_EQ(page(std::nullopt).revision, revision_now("None"));
  EXPECT_TRUE(page(ModuleListKind::managed).revision.ends_with(":3:Some(Managed)"));
}

// Module a stored at 1.0.0 and active, b only in the catalog, and the
// catalog offering a at 1.5.0, 2.0.0-beta.1 and 3.0.0 for another target.
class IncludeTest : public ModuleListTest {
 protected:
  // The order matters. Offers are copied from stored entries, so b has to be cached first and can
  // be removed only once its offer has been made.
  void SetUp() override {
    ModuleListTest::SetUp();
    auto a = modules_.install(module("ru.example.a"));
    auto b = modules_.cache(module("ru.example.b"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(modules_.activate({*a}));
    const auto stored_a = stored_entry(*a);
    const auto stored_b = stored_entry(*b);
    store_catalog(3, {offer(stored_a, "1.5.0"), offer(stored_a, "2.0.0-beta.1"),
                      offer(stored_a, "3.0.0", "other-target"), offer(stored_b, "1.2.0")});
    ASSERT_TRUE(ops_->remove(b->id)) << "b stays in the catalog only";
  }
};

TEST_F(IncludeTest, TheCatalogListOffersTheNewestCompatibleReleaseOfEachModule) {
  auto listed = page(ModuleListKind::catalog);
  // Four offers give two rows: for a, the beta is no stable release and 3.0.0 is for another
  // target, which leaves 1.5.0.
  ASSERT_EQ(listed.items.size(), 2u);
  const auto* a = row_of(listed, "ru.example.a", "1.5.0");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->active);
  EXPECT_EQ(a->status, "available");
  const auto* b = row_of(listed, "ru.example.b", "1.2.0");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->status, "available");
  EXPECT_FALSE(b->publisher);
  EXPECT_FALSE(b->removable);
  EXPECT_FALSE(listed.catalog_error);
  EXPECT_TRUE(listed.updates_available);
}

TEST_F(IncludeTest, TheManagedListShowsTheActiveRowWithItsStableCompatibleUpdate) {
  auto listed = page(ModuleListKind::managed);
  ASSERT_EQ(listed.items.size(), 1u) << "b is neither stored nor active";
  const auto& a = listed.items.front();
  EXPECT_EQ(a.module_ref.version.text(), "1.0.0");
  EXPECT_TRUE(a.active);
  EXPECT_EQ(a.status, "installed");
  EXPECT_EQ(a.publisher, "release");
  // The update is told on the active row itself and gets no row of its own.
  EXPECT_TRUE(a.update_available);
  EXPECT_EQ(a.update_version, "1.5.0") << "never the pre-release nor the incompatible 3.0.0";
  EXPECT_FALSE(a.removable);
}

TEST_F(IncludeTest, EveryVersionWithoutAnIncludeAndTheBlockedOneSaysWhy) {
  auto listed = page(std::nullopt);
  // Five rows: a as stored at 1.0.0, its three offers, and the one offer of b.
  ASSERT_EQ(listed.items.size(), 5u);
  const auto* blocked = row_of(listed, "ru.example.a", "3.0.0");
  ASSERT_NE(blocked, nullptr);
  ASSERT_TRUE(blocked->blocked);
  EXPECT_FALSE(blocked->update_available);
  EXPECT_FALSE(row_of(listed, "ru.example.a", "1.5.0")->blocked);
  EXPECT_TRUE(row_of(listed, "ru.example.a", "2.0.0-beta.1"));
  EXPECT_EQ(row_of(listed, "ru.example.a", "1.0.0")->update_version, "1.5.0");
  EXPECT_FALSE(row_of(listed, "ru.example.b", "1.2.0")->update_version) << "not active";
  auto installed = page(ModuleListKind::installed);
  // Only a at 1.0.0 is left, since b was removed during setup.
  ASSERT_EQ(installed.items.size(), 1u);
}

TEST_F(ModuleListTest, AnInactiveStoredModuleIsRemovableInTheManagedListOnly) {
  auto a = modules_.install(module("ru.example.a"));
  ASSERT_TRUE(a && modules_.cache(module("ru.example.c")));
  ASSERT_TRUE(modules_.activate({*a}));
  auto managed = page(ModuleListKind::managed);
  ASSERT_EQ(managed.items.size(), 2u);
  // Relies on the row order: a, which is active, comes before c, which is only cached.
  EXPECT_FALSE(managed.items[0].removable);
  EXPECT_TRUE(managed.items[1].removable);
  EXPECT_FALSE(managed.updates_available);
  for (const auto& row : page(ModuleListKind::installed).items) EXPECT_FALSE(row.removable);
}

TEST_F(ModuleListTest, AStoredCatalogThatNoLongerReadsIsReportedAndFailsPlansOnly) {
  ASSERT_TRUE(modules_.cache(module("ru.example.a")));
  // Written straight to the database, past accept_catalog, so that the bad signature is met only
  // when the catalog is read back.
  ASSERT_TRUE(manager().db()->save_catalog("{\"revision\":1}", "not a signature"));
  auto listed = page(ModuleListKind::installed);
  EXPECT_TRUE(listed.catalog_error);
  EXPECT_EQ(listed.items.size(), 1u);
  // The unreadable catalog counts as revision 0, although its text says 1.
  EXPECT_TRUE(listed.revision.ends_with(":0:Some(Installed)"));
  auto plan = ops_->plan_version({id_of("ru.example.a"), std::nullopt, false}, false);
  ASSERT_FALSE(plan);
  // The plan fails with the same error that the list only reports beside its rows.
  EXPECT_EQ(plan.error(), *listed.catalog_error);
}

}  // namespace
}  // namespace vorlane_desktop::module_operations::testing
