/*
 * Connects import tasks with installed worker modules. select_binding picks an active module for a
 * capability and fixes its exact version in a binding; later calls take that binding and do not
 * choose again. inspect_archive and execute both go through worker, which takes a lease, reads the
 * manifest, checks the signature unless told to skip it, and returns an invocation together with
 * the lease. That lease has to live as long as the run.
 */
#include "vorlane_module_runtime/process/native_import_executor.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/process/verify_os_signature.hpp"
#include "vorlane_module_sdk/protocol/module_json.hpp"

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace manifest = vorlane_module_contracts::manifest;
using Binding = manifest::ImportBinding;

// New bindings are written with these numbers and stored ones are compared with them, so raising
// either makes existing bindings unusable here.
constexpr std::uint32_t kWorkerProtocol = 1;
constexpr std::uint32_t kImportContract = 1;

// The module variant of a binding this executor can speak to, or none.
const Binding::Module* speakable(const Binding& binding) {
  // A legacy binding gives null just as a wrong version does. Callers that want a separate error
  // for legacy must test for it first, as validate_binding and execute do.
  const auto* module = std::get_if<Binding::Module>(&binding.variant);
  if (module == nullptr || module->worker_protocol != kWorkerProtocol ||
      module->import_contract != kImportContract)
    return nullptr;
  return module;
}

bool provides(const manifest::ModuleManifestV1& manifest, std::string_view capability) {
  return std::ranges::find(manifest.provides, capability) != manifest.provides.end();
}

// The catalog entry of `active`, when it is a worker providing `capability`.
const manifest::CatalogEntry* serving_entry(const vorlane_modules::registry::RegistrySnapshot& snap,
                                            const manifest::ModuleRef& active,
                                            std::string_view capability) {
  // The returned pointer leads into `snap`, so it is good only while that snapshot lives.
  for (const auto& entry : snap.entries) {
    if (entry.module_ref == active && entry.manifest.kind == manifest::ModuleKind::worker &&
        provides(entry.manifest, capability))
      return &entry;
  }
  return nullptr;
}

}  // namespace

NativeImportExecutor::NativeImportExecutor(
    std::shared_ptr<const vorlane_modules::installer::ModuleManager> manager,
    bool skip_os_signature)
    : manager_(std::move(manager)), skip_os_signature_(skip_os_signature) {}

Result<std::vector<manifest::SourceFilter>> NativeImportExecutor::source_filters(
    std::string_view capability) const {
  VORLANE_ASSIGN_OR_RETURN(const auto binding, select_binding(capability));
  // select_binding returns only the Module variant, so this get cannot throw.
  const auto& chosen = std::get<Binding::Module>(binding.variant).module_ref;
  // This is a second snapshot, taken after the one select_binding used. The chosen version may
  // have gone in between, which is why its absence is handled below.
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager_->snapshot());
  const auto entry =
      std::ranges::find(snapshot.entries, chosen, &manifest::CatalogEntry::module_ref);
  if (entry == snapshot.entries.end())
    return fail("module_version_unavailable", "Worker недоступен");
  return entry->manifest.source_filters;
}

Result<Binding> NativeImportExecutor::select_binding(std::string_view capability) const {
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager_->snapshot());
  // The active set is ordered by module id, so the first match has the
  // smallest id.
  for (const auto& [id, active] : snapshot.active) {
    if (serving_entry(snapshot, active, capability) == nullptr) continue;
    // Only proves that the version can be leased now. The lease is not kept, so worker must
    // acquire it again when the task runs.
    VORLANE_TRY(manager_->acquire(active));
    return Binding{Binding::Module{active, kWorkerProtocol, kImportContract}};
  }
  return fail("capability_unavailable", "Установите совместимый модуль импорта");
}

// Checks the variant, the contract numbers and whether the exact version can still be leased. It
// neither reads the manifest nor checks the signature; that is left to worker.
Result<void> NativeImportExecutor::validate_binding(const Binding& binding) const {
  if (std::holds_alternative<Binding::LegacyBuiltin>(binding.variant))
    return fail("legacy_importer_unavailable",
                "Для legacy-задачи нужна точная реализация; создайте новую задачу");
  const auto* module = speakable(binding);
  if (module == nullptr)
    return fail("worker_protocol_incompatible", "Несовместимый контракт worker");
  VORLANE_TRY(manager_->acquire(module->module_ref));
  return {};
}

// An empty optional means that the module cannot look into archives, either because the binding is
// not speakable or because the capability is absent. Callers must keep it apart from an empty
// list, which is a worker's real answer, and from an error.
Result<std::optional<std::vector<std::string>>> NativeImportExecutor::inspect_archive(
    const Binding& binding, const vorlane_model::import::SourceSelection& selection,
    const vorlane_model::import::ImportOptions& options,
    const vorlane_model::import::CancelToken& cancel) const {
  using Members = std::optional<std::vector<std::string>>;
  const auto* module = speakable(binding);
  if (module == nullptr) return Members{};
  VORLANE_ASSIGN_OR_RETURN(const auto prepared,
                           worker(skip_os_signature_, module->module_ref, cancel));
  if (!provides(prepared.manifest, kInspectArchiveCapability)) return Members{};
  const auto& invocation = prepared.invocation;
  // An inspection has no outbox, so the scratch folder is named as the output in the grant too.
  VORLANE_ASSIGN_OR_RETURN(const auto granted,
                           invocation.grant(selection, options, selection.scratch_dir));
  VORLANE_ASSIGN_OR_RETURN(auto members,
                           invocation.inspect(granted, selection.scratch_dir, cancel));
  return Members{std::move(members)};
}

Result<vorlane_model::import::ImportSummary> NativeImportExecutor::execute(
    const Binding& binding, const vorlane_model::import::SourceSelection& selection,
    const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
    const vorlane_model::import::CancelToken& cancel) const {
  if (std::holds_alternative<Binding::LegacyBuiltin>(binding.variant))
    return fail("legacy_importer_unavailable", "Точная legacy-реализация недоступна");
  const auto* module = speakable(binding);
  if (module == nullptr)
    return fail("worker_protocol_incompatible", "Несовместимый контракт импорта");
  VORLANE_ASSIGN_OR_RETURN(const auto prepared,
                           worker(skip_os_signature_, module->module_ref, cancel));
  // A module without the inspection capability is refused when a member was chosen, before any
  // worker starts. Without a chosen member the same module can still import.
  if (selection.archive_member && !provides(prepared.manifest, kInspectArchiveCapability))
    return fail("archive_selection_unavailable", "Для выбора словаря обновите модуль импорта DSL");
  // `prepared` holds the lease until the run has ended.
  return prepared.invocation.execute_limited(selection, options, sink, cancel, std::nullopt);
}

Result<PreparedWorker> NativeImportExecutor::worker(
    bool skip_signature, const manifest::ModuleRef& module_ref,
    const vorlane_model::import::CancelToken& cancel) const {
  // Taken first, so that everything below, from reading the manifest to the signature check, works
  // on a version that is held.
  VORLANE_ASSIGN_OR_RETURN(auto lease, manager_->acquire(module_ref));
  VORLANE_ASSIGN_OR_RETURN(const auto bytes,
                           vorlane_module_sdk::protocol::read_module_json(lease.root));
  // The manifest is read from the module's folder, not taken from the registry snapshot, so
  // entrypoint and capabilities come from the same bytes that are hashed below.
  VORLANE_ASSIGN_OR_RETURN(auto parsed,
                           vorlane_model::json::from_text<manifest::ModuleManifestV1>(bytes));
  if (parsed.kind != manifest::ModuleKind::worker)
    return fail("worker_kind_invalid", "Для импорта нужен worker");
  if (!skip_signature) VORLANE_TRY(verify_os_signature(lease.root, parsed, cancel));
  // Filled in before `parsed` and `lease` are moved from, since it needs the entrypoint and root
  // out of them. The hash covers the bytes as read, not the manifest written out again.
  WorkerInvocation invocation{.module_ref = module_ref,
                              .root = lease.root,
                              .entrypoint = parsed.entrypoint,
                              .manifest_sha256 = vorlane_model::crypto::sha256_hex(bytes)};
  return PreparedWorker{std::move(invocation), std::move(parsed), std::move(lease)};
}

}  // namespace vorlane_module_runtime::process
