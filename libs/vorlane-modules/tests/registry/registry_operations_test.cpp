/*
 * Checks how a registry keeps module operations: starting one from an update plan, counting its
 * downloaded bytes, changing its state and listing those still open. The tests write through the
 * registry's own calls, then read or damage the module_operations table with direct SQL, so the
 * stored form is checked along with the returned one. An operation must be started before progress
 * on it is accepted, while a state change or a commit succeeds without a row.
 */
#include <gtest/gtest.h>

#include "registry_fixture.hpp"
#include "vorlane_model/error/app_error_json.hpp"

namespace vorlane_modules::registry::testing {
namespace {

using vorlane_module_contracts::manifest::ModuleOperationState;
using RegistryOperationsTest = RegistryTest;

// Plans built here differ in download_bytes alone, which start_operation stores as total_bytes.
// Base revision 0 and an empty previous set fit a registry with no commits, so the same plan can
// also be committed.
UpdatePlan plan_downloading(std::uint64_t bytes) {
  auto plan = plan_of(0, {}, set_of({make_ref("ru.brindlow.alpha", "1.0.0")}));
  plan.download_bytes = bytes;
  return plan;
}

TEST_F(RegistryOperationsTest, ANewOperationIsPlannedWithItsTotal) {
  const auto plan = plan_downloading(500);
  ASSERT_TRUE(registry().start_operation("op", plan));
  // In SQL, joining text with NULL gives NULL, so ifnull keeps an absent error from wiping out the
  // whole line. The quotes around planned belong to the stored value, since the state is kept as
  // JSON text.
  EXPECT_EQ(side_text("SELECT plan_json||'|'||state||'|'||ifnull(error_json,'NULL')||'|'||"
                      "completed_bytes||'|'||total_bytes FROM module_operations"),
            vorlane_model::json::to_compact(plan) + "|\"planned\"|NULL|0|500");
  auto snapshot = registry().operation("op");
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->operation_id, "op");
  EXPECT_EQ(snapshot->state, ModuleOperationState::planned);
  EXPECT_EQ(snapshot->total_bytes, 500u);
  EXPECT_FALSE(snapshot->error);
  // Two refusals that must add no row: an id already in use, and a total of 2^63, one more than a
  // signed 64-bit SQLite integer can hold. The count of 1 below covers both.
  expect_error(registry().start_operation("op", plan), "module_database_error", kDbMessage);
  expect_error(registry().start_operation("big", plan_downloading(9223372036854775808ULL)),
               "module_integer_overflow", "Число выходит за диапазон registry");
  EXPECT_EQ(side_int("SELECT count(*) FROM module_operations"), 1);
}

TEST_F(RegistryOperationsTest, ProgressStaysWithinTheTotal) {
  ASSERT_TRUE(registry().start_operation("op", plan_downloading(500)));
  struct Case {
    const char* id;
    std::uint64_t completed;
    const char* code;  // nullptr: accepted
    const char* message;
    std::uint64_t stored;
  };
  // The rows run in order against one operation, so stored is the count left after that step. With
  // a total of 500, 500 itself is accepted and 501 is refused, leaving 500. An id without a row
  // gives the same error as an excessive count, and going back from 500 to 0 is allowed.
  const Case cases[] = {
      {"op", 200, nullptr, nullptr, 200},
      {"op", 500, nullptr, nullptr, 500},
      {"op", 501, "module_progress_invalid", "Некорректный счётчик загрузки", 500},
      {"other", 1, "module_progress_invalid", "Некорректный счётчик загрузки", 500},
      {"op", 9223372036854775808ULL, "module_integer_overflow",
       "Число выходит за диапазон registry", 500},
      {"op", 0, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto done = registry().progress(c.id, c.completed);
    if (c.code == nullptr) {
      EXPECT_TRUE(done) << c.completed;
    } else {
      expect_error(done, c.code, c.message);
    }
    // Reads "op" even when the case named another id, which shows that progress for "other" did
    // not touch this row.
    EXPECT_EQ(registry().operation("op")->completed_bytes, c.stored) << c.completed;
  }
}

TEST_F(RegistryOperationsTest, StatesAndErrorsAreStoredAsJson) {
  ASSERT_TRUE(registry().start_operation("op", plan_downloading(1)));
  const vorlane_model::error::AppError failure("cancelled", "Операция отменена");
  ASSERT_TRUE(registry().state("op", ModuleOperationState::cancelled, failure));
  EXPECT_EQ(side_text("SELECT state||error_json FROM module_operations"),
            "\"cancelled\"" + vorlane_model::json::to_compact(failure));
  auto snapshot = registry().operation("op");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->state, ModuleOperationState::cancelled);
  EXPECT_EQ(snapshot->error, std::optional(failure));
  // Passing no error clears the one stored by the previous call; the column returns to NULL, which
  // the query shows as a dash.
  ASSERT_TRUE(registry().state("op", ModuleOperationState::rolling_back, std::nullopt));
  EXPECT_EQ(side_text("SELECT state||ifnull(error_json,'-') FROM module_operations"),
            "\"rolling_back\"-");
  // Unlike progress, a state change for an unknown id succeeds, yet it creates no row: reading
  // that id still reports it as missing.
  ASSERT_TRUE(registry().state("nobody", ModuleOperationState::ready, std::nullopt));
  expect_error(registry().operation("nobody"), "module_operation_missing",
               "Операция модулей не найдена");
}

TEST_F(RegistryOperationsTest, TheSnapshotCarriesTheCurrentActiveRevision) {
  ASSERT_TRUE(registry().start_operation("op", plan_downloading(1)));
  EXPECT_EQ(registry().operation("op")->revision, 0u);
  // The commit is made under another id, and still the snapshot of "op" moves from revision 0 to
  // 1. The revision therefore follows the active set at the time of reading and is not fixed when
  // the operation starts.
  ASSERT_TRUE(registry().commit("other", plan_downloading(1)));
  EXPECT_EQ(registry().operation("op")->revision, 1u);
}

TEST_F(RegistryOperationsTest, UnfinishedListsOpenStatesInInsertionOrder) {
  using enum ModuleOperationState;
  // Finished and open states are mixed, so a listing that merely skipped the first or last rows
  // would not match. The expected list is built with ends_operation, which keeps the test in step
  // with that rule.
  const ModuleOperationState states[] = {rolled_back, planned,   downloading, ready,
                                         verified,    staged,    failed,      probing,
                                         prepared,    cancelled, committed,   rolling_back};
  std::vector<std::string> open;
  for (std::size_t i = 0; i < std::size(states); ++i) {
    // Ids that sort against the insertion order.
    const auto id = "op-" + std::to_string(99 - i);
    ASSERT_TRUE(registry().start_operation(id, plan_downloading(i)));
    ASSERT_TRUE(registry().state(id, states[i], std::nullopt));
    if (!vorlane_module_contracts::manifest::ends_operation(states[i])) open.push_back(id);
  }
  auto unfinished = registry().unfinished();
  ASSERT_TRUE(unfinished) << unfinished.error();
  std::vector<std::string> listed;
  for (const auto& operation : *unfinished) listed.push_back(operation.operation_id);
  EXPECT_EQ(listed, open);
  EXPECT_EQ(unfinished->front().state, planned);
  // The loop index serves as the byte count, so the plan identifies the row: planned sits at index
  // 1 and has id "op-98" and a download of 1 byte.
  EXPECT_EQ(unfinished->front().plan, plan_downloading(1));
  EXPECT_EQ(unfinished->back().state, rolling_back);
}

TEST_F(RegistryOperationsTest, DamagedRowsAreRefused) {
  ASSERT_TRUE(registry().start_operation("op", plan_downloading(5)));
  struct Case {
    const char* tamper;
    const char* code;
    const char* message;
  };
  // The first state is not JSON because it lacks quotes, the second is valid JSON but names no
  // known state, and the error object has a number as its code. Negative counters are reported as
  // a database error instead of invalid data.
  const Case cases[] = {
      {"UPDATE module_operations SET state='planned'", "invalid_data", kInvalidData},
      {"UPDATE module_operations SET state='\"paused\"'", "invalid_data", kInvalidData},
      {"UPDATE module_operations SET error_json='{\"code\":1}'", "invalid_data", kInvalidData},
      {"UPDATE module_operations SET completed_bytes=-1", "module_database_error", kDbMessage},
      {"UPDATE module_operations SET total_bytes=-1", "module_database_error", kDbMessage},
  };
  for (const auto& c : cases) {
    side_sql(c.tamper);
    expect_error(registry().operation("op"), c.code, c.message);
    // Puts the whole row back, so the next case starts from a readable one and its error can come
    // from its own change alone.
    side_sql(
        "UPDATE module_operations SET state='\"planned\"',error_json=NULL,"
        "completed_bytes=0,total_bytes=5");
    ASSERT_TRUE(registry().operation("op")) << c.tamper;
  }
  // An unreadable plan makes the listing fail as a whole; the row is not silently left out.
  side_sql("UPDATE module_operations SET plan_json='{}'");
  expect_error(registry().unfinished(), "invalid_data", kInvalidData);
}

}  // namespace
}  // namespace vorlane_modules::registry::testing
