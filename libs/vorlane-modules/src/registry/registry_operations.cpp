/*
 * Keeps a row for each module operation, with its plan, state, byte counters and error. An
 * operation starts as planned, is updated by progress and state, and is marked committed by the
 * registry's switch of the active set. Committed is not final: unfinished still returns such a
 * row, so recovery can confirm it as ready or roll it back. States are stored as JSON strings,
 * which is why the SQL literals hold double quotes inside the single ones.
 */
#include "statements.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/registry/registry.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleOperationSnapshot;
using vorlane_module_contracts::manifest::ModuleOperationState;
using vorlane_module_contracts::manifest::UpdatePlan;

Result<void> Registry::start_operation(std::string_view operation_id, const UpdatePlan& plan) {
  // Converted before the insert, so a total beyond SQLite's signed range leaves no row behind.
  VORLANE_ASSIGN_OR_RETURN(auto total, to_sqlite_integer(plan.download_bytes));
  return detail::run(connection_,
                     "INSERT INTO module_operations(id,plan_json,state,total_bytes) "
                     "VALUES(?1,?2,'\"planned\"',?3)",
                     operation_id, vorlane_model::json::to_compact(plan), total);
}

Result<void> Registry::state(std::string_view operation_id, ModuleOperationState state,
                             const std::optional<AppError>& error) {
  // The column is written on each call, so a state change without an error also clears an error
  // stored earlier.
  std::optional<std::string> error_json;
  if (error) error_json = vorlane_model::json::to_compact(*error);
  return detail::run(connection_, "UPDATE module_operations SET state=?2,error_json=?3 WHERE id=?1",
                     operation_id, vorlane_model::json::to_compact(state), error_json);
}

Result<void> Registry::progress(std::string_view operation_id, std::uint64_t completed_bytes) {
  VORLANE_ASSIGN_OR_RETURN(auto completed, to_sqlite_integer(completed_bytes));
  // The bound sits in the WHERE clause: with a total of 100, a count of 100 is stored and 101
  // matches no row. An unknown id matches none either and ends in the same error.
  VORLANE_TRY(detail::run(connection_,
                          "UPDATE module_operations SET completed_bytes=?2 "
                          "WHERE id=?1 AND total_bytes>=?2",
                          operation_id, completed));
  // Must directly follow the update, since changes() reports on the latest write of this
  // connection. Repeating the same count still passes, because SQLite counts matched rows even if
  // their values stay equal.
  if (connection_.changes() != 1)
    return vorlane_model::error::fail("module_progress_invalid", "Некорректный счётчик загрузки");
  return {};
}

Result<std::vector<UnfinishedOperation>> Registry::unfinished() {
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      detail::bound(connection_,
                    "SELECT id,plan_json,state FROM module_operations WHERE state "
                    "NOT IN ('\"ready\"','\"failed\"','\"cancelled\"','\"rolled_back\"')"
                    " ORDER BY rowid"));
  std::vector<UnfinishedOperation> operations;
  // Rows are gathered in full before returning, so recovery can update this table without a SELECT
  // still open on it. One plan or state that does not parse fails the whole call, not just its
  // row.
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
    if (!row) return operations;
    VORLANE_ASSIGN_OR_RETURN(auto plan, detail::parse_stored<UpdatePlan>(query.text(1)));
    VORLANE_ASSIGN_OR_RETURN(auto state, detail::parse_stored<ModuleOperationState>(query.text(2)));
    operations.push_back({query.string(0), std::move(plan), state});
  }
}

Result<ModuleOperationSnapshot> Registry::operation(std::string_view operation_id) {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           detail::bound(connection_,
                                         "SELECT state,error_json,completed_bytes,total_bytes "
                                         "FROM module_operations WHERE id=?1",
                                         operation_id));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  if (!row)
    return vorlane_model::error::fail("module_operation_missing", "Операция модулей не найдена");
  ModuleOperationSnapshot snapshot;
  snapshot.operation_id = std::string(operation_id);
  VORLANE_ASSIGN_OR_RETURN(snapshot.state,
                           detail::parse_stored<ModuleOperationState>(query.text(0)));
  // Taken while the query is still on its row; the parsing waits until the other reads are done.
  auto error_json = query.optional_text(1);
  VORLANE_ASSIGN_OR_RETURN(snapshot.completed_bytes, read_u64(query, 2));
  VORLANE_ASSIGN_OR_RETURN(snapshot.total_bytes, read_u64(query, 3));
  // Ends this SELECT before snapshot() runs its own queries on the same connection.
  query.reset();
  VORLANE_ASSIGN_OR_RETURN(auto current, this->snapshot());
  // This is the registry's revision at the time of the call, not one tied to the operation, so it
  // can move on after the operation has finished.
  snapshot.revision = current.revision;
  if (error_json) {
    VORLANE_ASSIGN_OR_RETURN(auto error, detail::parse_stored<AppError>(*error_json));
    snapshot.error = std::move(error);
  }
  return snapshot;
}

}  // namespace vorlane_modules::registry
