/*
 * Gives read access to the manager's registry and trust store. trusted() and db() pair each object
 * with its mutex, and the other queries go through them instead of touching registry_ or trust_
 * directly. Most simply forward a registry result, errors included, while catalog() verifies the
 * stored bytes before returning them.
 */
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/catalog/verified_module_catalog.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_modules::installer {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ModuleCatalogSnapshot;
using vorlane_module_contracts::manifest::ModuleOperationSnapshot;

Locked<trust::TrustStore> ModuleManager::trusted() const {
  return {trust_mutex_, trust_};
}

Locked<registry::Registry> ModuleManager::db() const {
  return {registry_mutex_, registry_};
}

Result<registry::RegistrySnapshot> ModuleManager::snapshot() const {
  return db()->snapshot();
}

Result<std::optional<registry::VersionInfo>> ModuleManager::version_info(
    const ModuleRef& ref) const {
  return db()->version_info(ref);
}

Result<std::uint64_t> ModuleManager::inventory_revision() const {
  return db()->inventory_revision();
}

Result<std::optional<ModuleManager::ModuleRef>> ModuleManager::active_reference(
    const ModuleId& id) const {
  return db()->active_reference(id);
}

// The same value that authorize_metadata returns on success.
std::uint64_t ModuleManager::trust_revision() const {
  return trusted()->revision();
}

Result<ModuleOperationSnapshot> ModuleManager::get_operation(std::string_view operation_id) const {
  return db()->operation(operation_id);
}

// Verified again on every call, against a copy of today's trust: a catalog
// whose key has been revoked since it was accepted fails here.
Result<ModuleCatalogSnapshot> ModuleManager::catalog() const {
  VORLANE_ASSIGN_OR_RETURN(auto stored, db()->catalog_bytes());
  auto trust = trusted()->clone();
  // Before a first catalog is saved, callers get an empty snapshot, not an error.
  if (!stored) return ModuleCatalogSnapshot{};
  // No previous catalog is passed, because the stored one is being read back, not replaced by a
  // successor.
  VORLANE_ASSIGN_OR_RETURN(
      auto verified,
      catalog::verify_catalog_with_policy(stored->bytes, stored->signature, trust, std::nullopt));
  return std::move(verified.snapshot);
}

}  // namespace vorlane_modules::installer
