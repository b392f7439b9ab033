/*
 * Reads and replaces the active module set, which is stored as JSON with its revision in the
 * single row of module_state. A switch compares the plan with that row, rewrites it, adds the new
 * set to module_history and marks the operation committed. These writes belong together: commit
 * wraps them in one transaction, while switch_active opens none and relies on its caller for it.
 */
#include <limits>

#include "statements.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/registry/registry.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::ModuleSet;

namespace {

// The sets stay as JSON text, so a reader parses just the one it needs and switch_active can store
// the outgoing text unchanged.
struct StateRow {
  std::uint64_t revision = 0;
  std::string active_json;
  std::string previous_per_module_json;
};

Result<StateRow> read_state(vorlane_storage::sqlite::Connection& connection) {
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           detail::bound(connection,
                                         "SELECT revision,active_json,previous_per_module_json "
                                         "FROM module_state WHERE singleton=1"));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  // A missing row counts as a damaged database, not as an empty set.
  if (!row) return detail::missing_state_row();
  VORLANE_ASSIGN_OR_RETURN(auto revision, read_u64(query, 0));
  return StateRow{revision, query.string(1), query.string(2)};
}

// Each module that the switch replaces or removes keeps its outgoing
// reference; modules that stay keep whatever an older switch recorded.
void record_outgoing(const ModuleSet& current, const ModuleSet& next, ModuleSet& per_module) {
  // With current {a:1, b:1} and next {a:2, b:1, c:1}, only a:1 is recorded: b is unchanged and c
  // has no outgoing version. Were b absent from next, b:1 would be recorded too.
  for (const auto& [id, reference] : current) {
    auto kept = next.find(id);
    if (kept == next.end() || kept->second != reference) per_module.insert_or_assign(id, reference);
  }
}

}  // namespace

Result<ModuleSet> Registry::read_active() {
  VORLANE_ASSIGN_OR_RETURN(auto state, read_state(connection_));
  return detail::parse_stored<ModuleSet>(state.active_json);
}

// A module that is not active is a successful empty result; an error means that the set could not
// be read.
Result<std::optional<Registry::ModuleRef>> Registry::active_reference(const ModuleId& id) {
  VORLANE_ASSIGN_OR_RETURN(auto active, read_active());
  auto found = active.find(id);
  if (found == active.end()) return std::optional<ModuleRef>();
  return std::optional<ModuleRef>(found->second);
}

// The quarantine filter applies to the listed entries alone; the active set is returned as stored.
Result<RegistrySnapshot> Registry::snapshot() {
  VORLANE_ASSIGN_OR_RETURN(auto state, read_state(connection_));
  VORLANE_ASSIGN_OR_RETURN(auto entries,
                           detail::read_entries(connection_,
                                                "SELECT entry_json FROM module_versions "
                                                "WHERE status<>'quarantined' ORDER BY ref_key"));
  VORLANE_ASSIGN_OR_RETURN(auto active, detail::parse_stored<ModuleSet>(state.active_json));
  return RegistrySnapshot{state.revision, std::move(active), std::move(entries)};
}

// Looks up the set that became active at the given revision, as switch_active stored it. A
// revision without a row is an error, not an empty set.
Result<ModuleSet> Registry::history(std::uint64_t revision) {
  VORLANE_ASSIGN_OR_RETURN(auto key, to_sqlite_integer(revision));
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      detail::bound(connection_, "SELECT active_json FROM module_history WHERE revision=?1", key));
  VORLANE_ASSIGN_OR_RETURN(bool row, detail::step(query));
  if (!row)
    return vorlane_model::error::fail("module_rollback_unavailable",
                                      "Набор для отката не сохранён");
  return detail::parse_stored<ModuleSet>(query.text(0));
}

Result<ActivationReceipt> Registry::switch_active(std::string_view operation_id,
                                                  const UpdatePlan& plan) {
  VORLANE_ASSIGN_OR_RETURN(auto state, read_state(connection_));
  VORLANE_ASSIGN_OR_RETURN(auto current, detail::parse_stored<ModuleSet>(state.active_json));
  // A plan made at revision 7 fails once another commit has raised it to 8. Comparing the sets as
  // well refuses a plan whose revision matches but whose starting set does not.
  if (plan.base_revision != state.revision || plan.previous != current)
    return vorlane_model::error::fail("module_plan_stale", "Активный набор изменился");
  // Keeps the increment below inside SQLite's signed range; at the maximum, adding one would no
  // longer fit.
  if (state.revision >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return vorlane_model::error::fail("module_revision_overflow",
                                      "Переполнен номер набора модулей");
  VORLANE_ASSIGN_OR_RETURN(auto per_module,
                           detail::parse_stored<ModuleSet>(state.previous_per_module_json));
  record_outgoing(current, plan.next, per_module);
  const auto revision = static_cast<std::int64_t>(state.revision + 1);
  const auto next_json = vorlane_model::json::to_compact(plan.next);
  // The text read at the start becomes previous_json, and both revision counters advance in the
  // same statement.
  VORLANE_TRY(detail::run(connection_,
                          "UPDATE module_state SET revision=?1,"
                          "inventory_revision=inventory_revision+1,previous_json=?2,"
                          "active_json=?3,previous_per_module_json=?4 WHERE singleton=1",
                          revision, state.active_json, next_json,
                          vorlane_model::json::to_compact(per_module)));
  // Stored under the new revision, so history(8) returns the set that revision 8 activated.
  VORLANE_TRY(
      detail::run(connection_, "INSERT INTO module_history VALUES(?1,?2)", revision, next_json));
  // Sharing the transaction with the switch lets recovery treat an operation that is not marked
  // committed as one that never changed the active set. The inner double quotes are part of the
  // value, since states are stored as JSON strings.
  VORLANE_TRY(detail::run(
      connection_, "UPDATE module_operations SET state='\"committed\"' WHERE id=?1", operation_id));
  return ActivationReceipt{std::string(operation_id), static_cast<std::uint64_t>(revision)};
}

Result<ActivationReceipt> Registry::commit(std::string_view operation_id, const UpdatePlan& plan) {
  return detail::in_transaction(connection_, [&] { return switch_active(operation_id, plan); });
}

}  // namespace vorlane_modules::registry
