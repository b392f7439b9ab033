/*
 * Checks the plans made by plan_refresh and plan_version against a stored catalog: each call gives
 * a review with a token and a plan, or a named error. What a refresh means depends on the module:
 * for one merely stored it plans a download, for an active one it changes the active set. The last
 * test counts how many reviews can be held at once.
 */
#include <gtest/gtest.h>

#include "operations_fixture.hpp"

namespace vorlane_desktop::module_operations::testing {
namespace {

// Module s stored at 1.0.0 and not active, module a active at 1.0.0; the
// catalog offers s at 1.2.0, 1.3.0-rc.1 and (for another target) 1.4.0,
// and a at 1.1.0.
class PlannersTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    auto s = modules_.cache(module("ru.example.s"));
    auto a = modules_.install(module("ru.example.a"));
    ASSERT_TRUE(s && a);
    ASSERT_TRUE(modules_.activate({*a}));
    const auto stored_s = stored_entry(*s);
    a_offer_ = offer(stored_entry(*a), "1.1.0");
    s_offer_ = offer(stored_s, "1.2.0");
    store_catalog(2, {*s_offer_, offer(stored_s, "1.3.0-rc.1"),
                      offer(stored_s, "1.4.0", "other-target"), *a_offer_});
  }
  // Empty until SetUp, because an offer can be made only from an entry already stored. Tests
  // compare plans with them.
  std::optional<CatalogEntry> s_offer_;
  std::optional<CatalogEntry> a_offer_;
};

TEST_F(PlannersTest, ARefreshOfAStoredModuleFetchesTheNewerVersionAndKeepsTheActiveSet) {
  auto review = ops_->plan_refresh(id_of("ru.example.s"), version_of("1.2.0"));
  ASSERT_TRUE(review) << review.error();
  // The active set stays as it is, so the download size is what shows that 1.2.0 will be fetched.
  EXPECT_EQ(review->plan.previous, review->plan.next);
  EXPECT_EQ(review->plan.next, snapshot().active);
  EXPECT_EQ(review->plan.download_bytes, s_offer_->archive_bytes);
  EXPECT_EQ(review->plan.space.download_bytes, s_offer_->archive_bytes);
}

TEST_F(PlannersTest, ARefreshRefusesAVersionNotAboveTheStoredOnesAndAnUnstoredModule) {
  // One version equal to the stored 1.0.0, one below it, and a module that is not stored at all.
  for (const auto& [id, version] : std::vector<std::pair<std::string, std::string>>{
           {"ru.example.s", "1.0.0"}, {"ru.example.s", "0.9.0"}, {"ru.example.none", "1.2.0"}}) {
    expect_error(ops_->plan_refresh(id_of(id), version_of(version)), "module_plan_stale",
                 "Установленная версия изменилась");
  }
}

TEST_F(PlannersTest, ARefreshRefusesAPreReleaseAnIncompatibleAndAnUnofferedVersion) {
  // 1.9.0 is in no offer, and 1.2.0+other differs from the offered 1.2.0 only in its build part,
  // so the match must be exact.
  for (const auto* version : {"1.3.0-rc.1", "1.4.0", "1.9.0", "1.2.0+other"}) {
    expect_error(ops_->plan_refresh(id_of("ru.example.s"), version_of(version)),
                 "module_version_unavailable", "Нет совместимой выбранной версии модуля");
  }
}

TEST_F(PlannersTest, ARefreshOfAnActiveModuleIsAnUpdateToThatVersion) {
  auto refresh = ops_->plan_refresh(id_of("ru.example.a"), version_of("1.1.0"));
  ASSERT_TRUE(refresh) << refresh.error();
  auto update = ops_->plan_version({id_of("ru.example.a"), version_of("1.1.0"), false}, false);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(refresh->plan.next, update->plan.next);
  EXPECT_EQ(refresh->plan.next.at(id_of("ru.example.a")), a_offer_->module_ref);
  // Each plan gets a token of its own, even when both lead to the same set.
  EXPECT_NE(refresh->token, update->token);
}

TEST_F(PlannersTest, ARollbackNeedsAStoredVersion) {
  expect_error(ops_->plan_version({id_of("ru.example.a"), std::nullopt, false}, true),
               "module_rollback_version_required");
  // 1.0.0 is stored but not offered by the catalog, and that is enough for a rollback.
  auto back = ops_->plan_version({id_of("ru.example.a"), version_of("1.0.0"), false}, true);
  EXPECT_TRUE(back) << back.error();
}

TEST_F(PlannersTest, AFailedPlanStoresNothing) {
  // 1.0.0 is already stored, so all 16 attempts fail. If they took up places, the 16 reviews below
  // would not fit; as it is, only the 17th meets the limit.
  for (int i = 0; i < 16; ++i) {
    (void)ops_->plan_refresh(id_of("ru.example.s"), version_of("1.0.0"));
  }
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(ops_->review(same_set()));
  expect_error(ops_->review(same_set()), "module_plan_limit");
}

}  // namespace
}  // namespace vorlane_desktop::module_operations::testing
