#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_modules::leases {

// The shared state behind LeaseRegistry and its tokens: live lease counts
// per version, compared in all four fields of the reference.
//
// Invariant: every count is at least 1; a version without leases has no
// entry. The mutex guards only the map for one update or lookup and is the
// innermost lock of module management: nothing is locked while it is held.
class LeaseTable {
 public:
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;

  void add(const ModuleRef& ref);
  // Gives back one count; a missing entry is left alone.
  void remove(const ModuleRef& ref);
  [[nodiscard]] std::uint64_t count(const ModuleRef& ref) const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<ModuleRef, std::uint64_t> counts_;  // guarded by mutex_
};

}  // namespace vorlane_modules::leases
