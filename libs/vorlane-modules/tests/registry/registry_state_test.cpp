/*
 * Checks how a commit switches the active module set and what it leaves behind in the state row,
 * the history and the operation row. A plan names the revision and the set it was calculated from,
 * and the commit goes through when both match the current state. Direct SQL is used to inspect the
 * tables, to prepare states that are hard to reach through calls, and to confirm that a refused
 * commit has written nothing.
 */
#include <gtest/gtest.h>

#include "registry_fixture.hpp"

namespace vorlane_modules::registry::testing {
namespace {

using RegistryStateTest = RegistryTest;

// The first two share an id but differ in version and hash, so moving between them is a
// replacement, while the other two can be added or dropped independently.
const ModuleRef kA1 = make_ref("ru.brindlow.alpha", "1.0.0", 'a');
const ModuleRef kA2 = make_ref("ru.brindlow.alpha", "2.0.0", 'b');
const ModuleRef kB1 = make_ref("ru.brindlow.beta", "1.0.0", 'c');
const ModuleRef kC1 = make_ref("ru.brindlow.gamma", "1.0.0", 'd');

TEST_F(RegistryStateTest, CommitsKeepEveryRevisionInTheHistory) {
  ASSERT_TRUE(registry().start_operation("op1", plan_of(0, {}, set_of({kA1}))));
  auto first = registry().commit("op1", plan_of(0, {}, set_of({kA1})));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->operation_id, "op1");
  EXPECT_EQ(first->revision, 1u);
  // The base revision 1 and the previous set are exactly what the first commit produced; anything
  // else would be refused as stale. No operation was started for "op2", so the row check at the
  // end concerns "op1".
  auto second = registry().commit("op2", plan_of(1, set_of({kA1}), set_of({kA2, kB1})));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->revision, 2u);

  // Revision 0 is in the history as an empty set, so a rollback to the time before the first
  // commit has something to read.
  EXPECT_EQ(registry().history(0), ModuleSet{});
  EXPECT_EQ(registry().history(1), set_of({kA1}));
  EXPECT_EQ(registry().history(2), set_of({kA2, kB1}));
  expect_error(registry().history(3), "module_rollback_unavailable",
               "Набор для отката не сохранён");
  // 2^63 does not fit the signed column, so it is reported as an overflow and not as a set that
  // was not kept.
  expect_error(registry().history(9223372036854775808ULL), "module_integer_overflow",
               "Число выходит за диапазон registry");
  auto snapshot = registry().snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->revision, 2u);
  EXPECT_EQ(snapshot->active, set_of({kA2, kB1}));
  // The inventory revision also reads 2 here, so a commit raises it together with the active
  // revision.
  EXPECT_EQ(registry().inventory_revision(), 2u);
  EXPECT_EQ(registry().active_reference(kB1.id), std::optional<ModuleRef>(kB1));
  EXPECT_EQ(registry().active_reference(kC1.id), std::optional<ModuleRef>());
  EXPECT_EQ(side_text("SELECT state FROM module_operations WHERE id='op1'"), "\"committed\"");
}

TEST_F(RegistryStateTest, ACommitRecordsWhatItReplacedOrRemoved) {
  ASSERT_TRUE(registry().commit("op1", plan_of(0, {}, set_of({kA1, kB1, kC1}))));
  ASSERT_TRUE(registry().commit("op2", plan_of(1, set_of({kA1, kB1, kC1}), set_of({kA2, kC1}))));
  const auto ref_json = [](const ModuleRef& ref) { return vorlane_model::json::to_compact(ref); };
  // Alpha went from 1.0.0 to 2.0.0 and beta was dropped, so their old references are recorded.
  // Gamma is the same in both sets and does not appear. The full earlier set is kept separately in
  // previous_json.
  EXPECT_EQ(
      side_text("SELECT previous_per_module_json FROM module_state"),
      R"({"ru.brindlow.alpha":)" + ref_json(kA1) + R"(,"ru.brindlow.beta":)" + ref_json(kB1) + "}");
  EXPECT_EQ(side_text("SELECT previous_json FROM module_state"),
            vorlane_model::json::to_compact(set_of({kA1, kB1, kC1})));
  EXPECT_EQ(side_text("SELECT active_json FROM module_state"),
            vorlane_model::json::to_compact(set_of({kA2, kC1})));
  EXPECT_EQ(side_text("SELECT active_json FROM module_history WHERE revision=2"),
            vorlane_model::json::to_compact(set_of({kA2, kC1})));
}

TEST_F(RegistryStateTest, RefusedCommitsChangeNothing) {
  ASSERT_TRUE(registry().commit("op1", plan_of(0, {}, set_of({kA1}))));
  ASSERT_TRUE(registry().start_operation("op2", plan_of(1, set_of({kA1}), {})));
  struct Case {
    const char* name;
    UpdatePlan plan;
    std::string setup;
    const char* code;
    const char* message;
  };
  // The first three plans disagree with revision 1 or with its set. In the overflow case the setup
  // raises the stored revision to 2^63-1 and the plan uses the same base, so it passes the stale
  // check and fails because there is no next revision. The last case makes the stored set
  // unreadable.
  const Case cases[] = {
      {"older base", plan_of(0, set_of({kA1}), {}), "", "module_plan_stale",
       "Активный набор изменился"},
      {"newer base", plan_of(3, set_of({kA1}), {}), "", "module_plan_stale",
       "Активный набор изменился"},
      {"other previous set", plan_of(1, set_of({kA2}), {}), "", "module_plan_stale",
       "Активный набор изменился"},
      {"revision at the top", plan_of(9223372036854775807ULL, set_of({kA1}), {}),
       "UPDATE module_state SET revision=9223372036854775807", "module_revision_overflow",
       "Переполнен номер набора модулей"},
      {"damaged active set", plan_of(1, set_of({kA1}), {}),
       "UPDATE module_state SET active_json='{'", "invalid_data", kInvalidData},
  };
  for (const auto& c : cases) {
    // Two readings are needed: this one proves that the clean-up restored the row, and the one
    // taken after the setup proves that the refused commit did not change it.
    const auto before =
        side_text("SELECT revision||inventory_revision||active_json FROM module_state");
    if (!c.setup.empty()) side_sql(c.setup);
    const auto tampered =
        side_text("SELECT revision||inventory_revision||active_json FROM module_state");
    expect_error(registry().commit("op2", c.plan), c.code, c.message);
    EXPECT_EQ(side_text("SELECT revision||inventory_revision||active_json FROM module_state"),
              tampered)
        << c.name;
    EXPECT_EQ(side_text("SELECT state FROM module_operations WHERE id='op2'"), "\"planned\"")
        << c.name;
    // Two rows are revision 0 and the one from "op1"; a third would mean that a refused commit had
    // reached the history.
    EXPECT_EQ(side_int("SELECT count(*) FROM module_history"), 2) << c.name;
    side_sql("UPDATE module_state SET revision=1,active_json='" +
             vorlane_model::json::to_compact(set_of({kA1})) + "'");
    EXPECT_EQ(side_text("SELECT revision||inventory_revision||active_json FROM module_state"),
              before);
  }
}

TEST_F(RegistryStateTest, ACommitForAnUnknownOperationStillSwitches) {
  // The operation row is not required for a switch: the set becomes active, and no row is created
  // for the unknown id.
  auto receipt = registry().commit("nobody", plan_of(0, {}, set_of({kA1})));
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(registry().active_reference(kA1.id), std::optional<ModuleRef>(kA1));
  EXPECT_EQ(side_int("SELECT count(*) FROM module_operations"), 0);
}

TEST_F(RegistryStateTest, AFileWithoutItsStateRowIsDamaged) {
  // This read has to succeed first, so that the failures below can be put down to the deleted row.
  ASSERT_TRUE(registry().inventory_revision());
  side_sql("DELETE FROM module_state");
  expect_error(registry().inventory_revision(), "module_database_error", kDbMessage);
  expect_error(registry().snapshot(), "module_database_error", kDbMessage);
  expect_error(registry().active_reference(kA1.id), "module_database_error", kDbMessage);
  expect_error(registry().commit("op", plan_of(0, {}, {})), "module_database_error", kDbMessage);
  // The one row left is revision 0. The failed commit added nothing, and the state row was not
  // quietly created again.
  EXPECT_EQ(side_int("SELECT count(*) FROM module_history"), 1);
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
