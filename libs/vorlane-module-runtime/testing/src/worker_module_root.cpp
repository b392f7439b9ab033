/*
 * Gives tests a module manager over a private root, with packages built on demand. A package
 * description becomes a manifest and payload, is written as a package file, cached, moved into its
 * version folder and finally made active through the registry. Most steps go through the one
 * manager that reopen() creates and close() drops. Modules must be installed before they are
 * activated.
 */
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

#include <fstream>
#include <sstream>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_module_runtime_testing {

namespace {

using vorlane_model::error::Result;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_modules::installer::ModuleManager;

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Starts from the test root key, then applies a signed document whose only key entry is "release".
// If that document is refused, the error reaches the caller and no store is returned.
Result<vorlane_modules::trust::TrustStore> test_trust() {
  using vorlane_modules_testing::release_entry;
  using vorlane_modules_testing::release_key;
  VORLANE_ASSIGN_OR_RETURN(auto store, vorlane_modules::trust::TrustStore::production(
                                           vorlane_modules_testing::root_key().public_key()));
  const auto document =
      vorlane_modules_testing::sign_document(vorlane_modules::trust::TrustDocument{
          1, {{"release", release_entry(release_key())}}, {}, {}});
  VORLANE_TRY(store.apply_document(document.bytes, document.signature));
  return store;
}

// Only the fixed skeleton is built as text. Lists and maps are set on the parsed struct
// afterwards, which spares encoding them by hand. The file list stays empty here, since write()
// passes the payload separately.
Result<manifest::ModuleManifestV1> manifest_of(const WorkerPackage& package) {
  const std::string target =
      package.ui ? "any" : std::string(vorlane_module_contracts::compatibility::kCoreTarget);
  // A worker carries exactly one of the two keys: an export_contract of 3 gives
  // "export_contract":3, and an unset one gives "import_contract":1. For a UI package this text is
  // not used.
  const std::string contract =
      package.export_contract ? R"("export_contract":)" + std::to_string(*package.export_contract)
                              : std::string(R"("import_contract":1)");
  const std::string requires_text =
      package.ui ? R"({"host_api":"^1.0","ui_sdk":"^1"})"
                 : R"({"host_api":"^1.0","worker_protocol":1,)" + contract + "}";
  const std::string entrypoint = package.ui ? "payload/panel.js" : "payload/bin/worker";
  const std::string text =
      R"({"manifest_version":1,"module_id":")" + package.module_id + R"(","version":")" +
      package.version + R"(","kind":")" + (package.ui ? "ui" : "worker") + R"(","target":")" +
      target + R"(","requires":)" + requires_text + R"(,"entrypoint":")" + entrypoint +
      R"(","files":[],"provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
  VORLANE_ASSIGN_OR_RETURN(auto parsed,
                           vorlane_model::json::from_text<manifest::ModuleManifestV1>(text));
  parsed.provides = package.provides;
  parsed.source_filters = package.source_filters;
  parsed.permissions = package.permissions;
  for (const auto& [id, requirement] : package.dependencies) {
    // Dependencies are keyed by plain text in the package, so each key is converted first, and one
    // malformed id fails the whole manifest.
    VORLANE_ASSIGN_OR_RETURN(auto dependency, manifest::ModuleId::from_str(id));
    parsed.dependencies.insert_or_assign(std::move(dependency), requirement);
  }
  return parsed;
}

// The first path in each branch must equal the entrypoint chosen in manifest_of(), so change them
// together.
std::vector<vorlane_modules_testing::PayloadFile> payload_of(const WorkerPackage& package) {
  if (package.ui) return {{"payload/panel.js", "export default function mount() {}\n"}};
  static const std::string program = read_whole(TestWorkerModule::program());
  // Stored, not deflated: the program is large and every test installs it.
  return {{"payload/bin/worker", program, true, vorlane_modules::zip::ZipMethod::stored},
          {"payload/scenario.json", package.scenario.dump()}};
}

}  // namespace

WorkerModuleRoot::WorkerModuleRoot() {
  // A constructor cannot return a Result, so a root that fails to open ends the test process at
  // once.
  if (auto opened = reopen(); !opened) std::abort();
}

WorkerModuleRoot::~WorkerModuleRoot() {
  // The body runs before members are destroyed, so the manager is released while folder_ still
  // exists, whatever the declaration order.
  manager_.reset();
}

// Leaves manager_ empty. Caching, installing, activating and version_folder() dereference it, so
// call reopen() before using them again; write() works without it.
void WorkerModuleRoot::close() {
  manager_.reset();
}

Result<void> WorkerModuleRoot::reopen() {
  // Lets go of the old manager before opening another on the same root. If a later step fails,
  // manager_ stays empty.
  manager_.reset();
  VORLANE_ASSIGN_OR_RETURN(auto trust, test_trust());
  VORLANE_ASSIGN_OR_RETURN(auto capabilities,
                           vorlane_module_contracts::compatibility::CoreCapabilities::v1(
                               "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget));
  VORLANE_ASSIGN_OR_RETURN(manager_,
                           ModuleManager::open(root(), std::move(trust), std::move(capabilities)));
  return {};
}

Result<void> WorkerModuleRoot::write(const WorkerPackage& package,
                                     const std::filesystem::path& path) {
  VORLANE_ASSIGN_OR_RETURN(auto listed, manifest_of(package));
  return vorlane_modules_testing::write_package(path, {std::move(listed), payload_of(package)});
}

Result<manifest::ModuleRef> WorkerModuleRoot::cache(const WorkerPackage& package) {
  // The counter gives each call its own file name, so caching the same package twice does not
  // overwrite the earlier file.
  const auto path = folder_.path() / ("package-" + std::to_string(packages_++) + ".vlmod");
  VORLANE_TRY(write(package, path));
  VORLANE_ASSIGN_OR_RETURN(const auto entry, manager_->cache_package(path));
  return entry.module_ref;
}

// Caches the package, has the store prepare a staged folder from it, then moves that folder to its
// version path. An error at any step returns early and skips the rest.
Result<manifest::ModuleRef> WorkerModuleRoot::install(const WorkerPackage& package) {
  VORLANE_ASSIGN_OR_RETURN(const auto ref, cache(package));
  auto trust = manager_->trusted()->clone();
  VORLANE_ASSIGN_OR_RETURN(
      auto staged, manager_->store().prepare(ref, "fixture", trust, manager_->capabilities()));
  VORLANE_ASSIGN_OR_RETURN(const auto target, manager_->store().version(ref));
  // rename does not create missing parents, so they must exist beforehand.
  VORLANE_TRY(vorlane_model::fs::create_folders(target.parent_path()));
  std::error_code moved;
  // Moves the whole tree in one step instead of copying it, which requires both paths to be on the
  // same filesystem.
  std::filesystem::rename(staged.root, target, moved);
  if (moved) return std::unexpected(vorlane_model::error::AppError(moved));
  // Comes last, so the status is set only once the files are in place.
  VORLANE_TRY(manager_->db()->set_status(ref, "installed"));
  return ref;
}

// The refs are the complete new set, not an addition: with A and B active, passing only A leaves B
// out of plan.next. If two refs share an id, the later one wins.
Result<void> WorkerModuleRoot::activate(const std::vector<manifest::ModuleRef>& refs) {
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager_->snapshot());
  manifest::UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.previous = snapshot.active;
  for (const auto& ref : refs) plan.next.insert_or_assign(ref.id, ref);
  const auto id = vorlane_model::id::new_uuid_v4_text();
  auto registry = manager_->db();
  // Start, commit and state share one id and must run in this order. A failure returns before the
  // following calls.
  VORLANE_TRY(registry->start_operation(id, plan));
  VORLANE_TRY(registry->commit(id, plan));
  VORLANE_TRY(registry->state(id, manifest::ModuleOperationState::ready, std::nullopt));
  return {};
}

std::filesystem::path WorkerModuleRoot::version_folder(const manifest::ModuleRef& ref) const {
  // A failed lookup yields an empty path instead of an error, so callers should check for that.
  return manager_->store().version(ref).value_or(std::filesystem::path());
}

}  // namespace vorlane_module_runtime_testing
