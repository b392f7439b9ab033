#pragma once

#include <map>
#include <set>
#include <string>

#include "vorlane_module_contracts/manifest/module_id.hpp"

namespace vorlane_modules::resolver::detail {

using vorlane_module_contracts::manifest::ModuleId;

// Depth-first over the map's ids in id order; `dependencies_of` gives the
// dependency map of one value. Shared by the public check on whole entries
// and by the solver's check on its selection of shared entries.
template <class Map, class DependenciesOf>
class CycleSearch {
 public:
  CycleSearch(const Map& modules, DependenciesOf dependencies_of)
      : modules_(modules), dependencies_of_(dependencies_of) {}

  bool found() {
    for (const auto& [id, value] : modules_) {
      if (visit(id, value)) return true;
    }
    return false;
  }

 private:
  bool visit(const ModuleId& id, const typename Map::mapped_type& value) {
    if (on_path_.contains(id)) return true;
    if (finished_.contains(id)) return false;
    on_path_.insert(id);
    for (const auto& [dependency, requirement] : dependencies_of_(value)) {
      auto next = modules_.find(dependency);
      if (next != modules_.end() && visit(next->first, next->second)) return true;
    }
    on_path_.erase(id);
    finished_.insert(id);
    return false;
  }

  const Map& modules_;
  DependenciesOf dependencies_of_;
  std::set<ModuleId> on_path_;
  std::set<ModuleId> finished_;
};

template <class Map, class DependenciesOf>
bool contains_cycle(const Map& modules, DependenciesOf dependencies_of) {
  return CycleSearch<Map, DependenciesOf>(modules, dependencies_of).found();
}

}  // namespace vorlane_modules::resolver::detail
