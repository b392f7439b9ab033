#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/leases/lease_table.hpp"
#include "vorlane_modules/leases/module_lease.hpp"

namespace vorlane_modules::leases {

// The lease table of one module manager, as a handle: copies and every
// token share one table, so it lives as long as its longest-lived lease.
// Any thread may call it; see LeaseTable for its lock.
class LeaseRegistry {
 public:
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;

  LeaseRegistry() : table_(std::make_shared<LeaseTable>()) {}

  // Counts one more lease on `ref` and hands it out with `root`. Cannot
  // fail. Only the module manager calls it, under its removal gate, so that
  // no lease appears between a removal's check and its deletion.
  [[nodiscard]] ModuleLease acquire(const ModuleRef& ref, std::filesystem::path root) const;

  // True while at least one lease on exactly `ref` lives.
  [[nodiscard]] bool contains(const ModuleRef& ref) const { return table_->count(ref) > 0; }

  // The live count of `ref` (0 without an entry) and the number of leased
  // versions; for tests and diagnostics.
  [[nodiscard]] std::uint64_t count(const ModuleRef& ref) const { return table_->count(ref); }
  [[nodiscard]] std::size_t leased_versions() const { return table_->size(); }

 private:
  std::shared_ptr<LeaseTable> table_;
};

}  // namespace vorlane_modules::leases
