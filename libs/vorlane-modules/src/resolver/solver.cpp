/*
 * A backtracking search picks one entry per needed module so that the chosen dependency ranges all
 * hold and no cycle forms. Each call derives its demands afresh from the selection it receives,
 * rejects a broken selection, then extends a copy by one module and recurses. Only the trial
 * counter and the cycle flag live across branches. An error stops the whole search, while an empty
 * optional means just this branch has failed.
 */
#include "vorlane_modules/resolver/solver.hpp"

#include <set>
#include <string>
#include <vector>

#include "cycle_search.hpp"
#include "vorlane_module_contracts/semver/version_requirement.hpp"

namespace vorlane_modules::resolver {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::semver::VersionRequirement;

namespace {

using Constraints = std::map<ModuleId, std::vector<VersionRequirement>>;

struct Demands {
  std::set<ModuleId> required;
  Constraints constraints;
};

Result<Demands> demands_of(const Solver& solver, const Selection& selection) {
  Demands demands;
  // Active modules are required even when nothing depends on them, so a plan cannot silently drop
  // one.
  for (const auto& [id, ref] : solver.active) demands.required.insert(id);
  demands.required.insert(solver.request.module_id);
  for (const auto& [id, entry] : selection) {
    for (const auto& [dependency, text] : entry->manifest.dependencies) {
      auto requirement = VersionRequirement::parse(text);
      if (!requirement) return fail("invalid_version_range", "Некорректный диапазон зависимости");
      demands.required.insert(dependency);
      // Ranges from several dependents pile up under one id, and a version must match them all.
      demands.constraints[dependency].push_back(std::move(*requirement));
    }
  }
  return demands;
}

bool satisfies(const Constraints& constraints, const ModuleId& id, EntryRef entry) {
  auto found = constraints.find(id);
  // A module nobody depends on has no constraints, so each of its candidates fits.
  if (found == constraints.end()) return true;
  for (const auto& requirement : found->second) {
    if (!requirement.matches(entry->module_ref.version)) return false;
  }
  return true;
}

bool selection_consistent(const Constraints& constraints, const Selection& selection) {
  for (const auto& [id, entry] : selection) {
    if (!satisfies(constraints, id, entry)) return false;
  }
  return true;
}

std::vector<EntryRef> viable(const Solver& solver, const Constraints& constraints,
                             const ModuleId& id) {
  std::vector<EntryRef> out;
  auto list = solver.candidates.find(id);
  if (list == solver.candidates.end()) return out;
  for (EntryRef entry : list->second) {
    if (satisfies(constraints, id, entry)) out.push_back(entry);
  }
  // The candidate order is kept, which preserves the preference set before the search.
  return out;
}

// The requested module first; then the open module with the fewest viable
// candidates (the smaller id on a tie), so that dead branches end early.
std::optional<ModuleId> next_to_decide(const Solver& solver, const Demands& demands,
                                       const Selection& selection) {
  if (!selection.contains(solver.request.module_id)) return solver.request.module_id;
  std::optional<ModuleId> best;
  std::size_t fewest = 0;
  for (const ModuleId& id : demands.required) {
    if (selection.contains(id)) continue;
    // A module with no viable candidate counts 0 and is picked ahead of those with some, so the
    // branch ends without trying the others.
    std::size_t count = viable(solver, demands.constraints, id).size();
    if (!best || count < fewest) {
      best = id;
      fewest = count;
    }
  }
  return best;
}

}  // namespace

Result<std::optional<Selection>> Solver::search(const Selection& selection) {
  auto demands = demands_of(*this, selection);
  if (!demands) return fail(std::move(demands.error()));
  if (demands->required.size() > kMaxDecidedModules) {
    return fail("module_resolver_limit", "Слишком много связанных модулей");
  }
  // A later choice can constrain an earlier one: if A 1.0.0 is selected and the B added next needs
  // A from 2.0.0 up, only this recheck rejects the pair.
  if (!selection_consistent(demands->constraints, selection)) return std::optional<Selection>();
  if (detail::contains_cycle(
          selection, [](EntryRef entry) -> const auto& { return entry->manifest.dependencies; })) {
    met_cycle = true;
    return std::optional<Selection>();
  }
  auto chosen = next_to_decide(*this, *demands, selection);
  // Nothing is left to decide and the checks above have passed, so the selection is complete.
  if (!chosen) return std::optional<Selection>(selection);
  for (EntryRef candidate : viable(*this, demands->constraints, *chosen)) {
    // The count spans all branches and is not lowered on backtracking, so it bounds the total work
    // rather than the depth.
    if (++trials > kMaxTrials) {
      return fail("module_resolver_limit", "Превышена сложность разрешения зависимостей");
    }
    Selection extended = selection;
    extended.emplace(*chosen, candidate);
    auto outcome = search(extended);
    // Returns on an error or a found solution; an empty result falls through to the next
    // candidate, with the original selection untouched.
    if (!outcome || *outcome) return outcome;
  }
  return std::optional<Selection>();
}

}  // namespace vorlane_modules::resolver
