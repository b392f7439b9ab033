#pragma once

#include <memory>

#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/leases/lease_table.hpp"

namespace vorlane_modules::leases {

// Exactly one count in the lease table, made by LeaseRegistry::acquire and
// shared by the copies of one lease. Its destruction gives the count back,
// on any thread and also after the module manager is gone (the token keeps
// the table alive). Cannot fail.
class LeaseToken {
 public:
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;

  // Takes over a count already added to `table` for `ref`.
  LeaseToken(ModuleRef ref, std::shared_ptr<LeaseTable> table)
      : module_ref_(std::move(ref)), table_(std::move(table)) {}
  ~LeaseToken() { table_->remove(module_ref_); }
  LeaseToken(const LeaseToken&) = delete;
  LeaseToken& operator=(const LeaseToken&) = delete;

  [[nodiscard]] const ModuleRef& module_ref() const { return module_ref_; }

 private:
  ModuleRef module_ref_;
  std::shared_ptr<LeaseTable> table_;
};

}  // namespace vorlane_modules::leases
