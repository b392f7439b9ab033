/*
 * Counts the live leases of each module version in one table, with each access under its mutex.
 * Acquiring raises the count first and then hands it to a shared token.
 */
#include "vorlane_modules/leases/lease_registry.hpp"

#include <utility>

namespace vorlane_modules::leases {

void LeaseTable::add(const ModuleRef& ref) {
  std::lock_guard lock(mutex_);
  ++counts_[ref];
}

void LeaseTable::remove(const ModuleRef& ref) {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(ref);
  if (found == counts_.end()) return;
  // A row goes when its count reaches zero, so size() gives the number of versions in use, not of
  // leases.
  if (--found->second == 0) counts_.erase(found);
}

std::uint64_t LeaseTable::count(const ModuleRef& ref) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(ref);
  return found == counts_.end() ? 0 : found->second;
}

std::size_t LeaseTable::size() const {
  std::lock_guard lock(mutex_);
  return counts_.size();
}

ModuleLease LeaseRegistry::acquire(const ModuleRef& ref, std::filesystem::path root) const {
  table_->add(ref);
  // The token owns the count from here; nothing below can fail.
  auto token = std::make_shared<const LeaseToken>(ref, table_);
  return ModuleLease{ref, std::move(root), std::move(token)};
}

}  // namespace vorlane_modules::leases
