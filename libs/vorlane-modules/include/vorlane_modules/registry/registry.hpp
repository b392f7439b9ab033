#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_module_contracts/manifest/module_operation_records.hpp"
#include "vorlane_module_contracts/manifest/module_operation_state.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/manifest/module_set.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_modules/registry/registry_records.hpp"
#include "vorlane_modules/registry/signed_trust_document.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_modules::registry {

// The durable memory of module management in registry.sqlite: stored
// versions, the active set with its history, operations, applied trust
// documents and the last catalog. One connection, one caller at a time (the
// module manager keeps it behind a mutex). Multi-row changes are single
// transactions; a failure leaves nothing of them and the object usable.
class Registry {
 public:
  using AppError = vorlane_model::error::AppError;
  template <class T>
  using Result = vorlane_model::error::Result<T>;
  using CatalogEntry = vorlane_module_contracts::manifest::CatalogEntry;
  using ModuleId = vorlane_module_contracts::manifest::ModuleId;
  using ModuleRef = vorlane_module_contracts::manifest::ModuleRef;
  using ModuleSet = vorlane_module_contracts::manifest::ModuleSet;
  using UpdatePlan = vorlane_module_contracts::manifest::UpdatePlan;
  using OperationState = vorlane_module_contracts::manifest::ModuleOperationState;

  // Opens or creates the database; a file of a newer schema is refused
  // (`unsupported_schema_version`) before anything is written to it.
  [[nodiscard]] static Result<Registry> open(const std::filesystem::path& path);

  // The last accepted catalog; creates its table on first use.
  [[nodiscard]] Result<std::optional<StoredCatalog>> catalog_bytes();
  [[nodiscard]] Result<void> save_catalog(std::string_view bytes, std::string_view signature);

  [[nodiscard]] Result<std::vector<SignedTrustDocument>> trust_documents();
  // Stores each document under its own revision; one already stored stays.
  [[nodiscard]] Result<void> save_trust(const std::vector<SignedTrustDocument>& documents);

  [[nodiscard]] Result<std::uint64_t> inventory_revision();
  [[nodiscard]] Result<std::optional<VersionInfo>> version_info(const ModuleRef& ref);
  [[nodiscard]] Result<std::optional<std::string>> status(const ModuleRef& ref);
  [[nodiscard]] Result<std::optional<CatalogEntry>> entry(const ModuleRef& ref);
  [[nodiscard]] Result<std::vector<CatalogEntry>> all_entries();
  // Records the version as cached; an installed one stays installed.
  [[nodiscard]] Result<void> save_cached(const CatalogEntry& entry, std::string_view signer);
  [[nodiscard]] Result<void> set_status(const ModuleRef& ref, std::string_view status);
  [[nodiscard]] Result<void> delete_version(const ModuleRef& ref);

  [[nodiscard]] Result<std::optional<ModuleRef>> active_reference(const ModuleId& id);
  [[nodiscard]] Result<RegistrySnapshot> snapshot();
  // The active set committed as `revision`; `module_rollback_unavailable`
  // when there is none.
  [[nodiscard]] Result<ModuleSet> history(std::uint64_t revision);

  [[nodiscard]] Result<void> start_operation(std::string_view operation_id, const UpdatePlan& plan);
  [[nodiscard]] Result<void> state(std::string_view operation_id, OperationState state,
                                   const std::optional<AppError>& error);
  [[nodiscard]] Result<void> progress(std::string_view operation_id, std::uint64_t completed_bytes);
  // Switches the active set to `plan.next` when it still is `plan.previous`
  // at `plan.base_revision`.
  [[nodiscard]] Result<vorlane_module_contracts::manifest::ActivationReceipt> commit(
      std::string_view operation_id, const UpdatePlan& plan);
  [[nodiscard]] Result<std::vector<UnfinishedOperation>> unfinished();
  [[nodiscard]] Result<vorlane_module_contracts::manifest::ModuleOperationSnapshot> operation(
      std::string_view operation_id);

 private:
  explicit Registry(vorlane_storage::sqlite::Connection connection)
      : connection_(std::move(connection)) {}

  [[nodiscard]] Result<void> check_no_conflict(const ModuleRef& ref);
  [[nodiscard]] Result<void> store_cached(const CatalogEntry& entry, std::string_view signer);
  [[nodiscard]] Result<void> store_trust(const SignedTrustDocument& document);
  [[nodiscard]] Result<ModuleSet> read_active();
  [[nodiscard]] Result<vorlane_module_contracts::manifest::ActivationReceipt> switch_active(
      std::string_view operation_id, const UpdatePlan& plan);

  vorlane_storage::sqlite::Connection connection_;
};

}  // namespace vorlane_modules::registry
