/*
 * Packs the test worker as an export module and takes it through a real module manager: the
 * package is written, cached, and then made active by an update plan. The manager's trust starts
 * from the test root key and reaches the release key through a signed document. Each step returns
 * its error at once, so a failed install may leave the package file or the cached entry behind.
 */
#include "vorlane_module_runtime_testing/exporter_install.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_module_runtime_testing {

using vorlane_model::error::Result;

namespace {

// The manifest goes through the JSON decoder, so a bad edit of this text comes back as an error.
// Its target is the same constant that `open_test_manager` gives the core, which keeps the two
// matched on whatever platform the tests are built for.
Result<vorlane_modules_testing::PackageSpec> exporter_package(const std::string& scenario) {
  const std::string text =
      R"({"manifest_version":1,"module_id":"org.vorlane.testexporter","version":"1.0.0",)"
      R"("kind":"worker","target":")" +
      std::string(vorlane_module_contracts::compatibility::kCoreTarget) +
      R"(","requires":{"host_api":"^1.0","worker_protocol":1,"export_contract":1},)"
      R"("provides":["export.mdict"],"entrypoint":"payload/bin/worker","files":[],)"
      R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
  VORLANE_ASSIGN_OR_RETURN(
      auto manifest,
      vorlane_model::json::from_text<vorlane_module_contracts::manifest::ModuleManifestV1>(text));
  VORLANE_ASSIGN_OR_RETURN(auto program,
                           vorlane_modules_testing::read_bytes(TestWorkerModule::program()));
  return vorlane_modules_testing::PackageSpec{
      std::move(manifest),
      {{"payload/bin/worker", std::move(program), true}, {"payload/scenario.json", scenario}}};
}

Result<vorlane_modules::trust::TrustStore> trusted() {
  VORLANE_ASSIGN_OR_RETURN(auto store, vorlane_modules::trust::TrustStore::production(
                                           vorlane_modules_testing::root_key().public_key()));
  const vorlane_modules::trust::TrustDocument document{
      1,
      {{"release", vorlane_modules_testing::release_entry(vorlane_modules_testing::release_key())}},
      {},
      {}};
  const auto signed_document = vorlane_modules_testing::sign_document(document);
  // The signature covers exact bytes, so the document is applied as the bytes that were signed and
  // not serialized again.
  VORLANE_TRY(store.apply_document(signed_document.bytes, signed_document.signature));
  return store;
}

}  // namespace

Result<std::shared_ptr<vorlane_modules::installer::ModuleManager>> open_test_manager(
    const std::filesystem::path& root) {
  VORLANE_ASSIGN_OR_RETURN(auto core,
                           vorlane_module_contracts::compatibility::CoreCapabilities::v1(
                               "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget));
  VORLANE_ASSIGN_OR_RETURN(auto store, trusted());
  return vorlane_modules::installer::ModuleManager::open(root, std::move(store), core);
}

// The answer is copied from the staged manifest, so what the module claims to provide is reported
// back unchecked; capabilities and cancellation play no part.
Result<vorlane_module_contracts::manifest::ProbeResult> ConfirmingProbe::probe(
    std::shared_ptr<const vorlane_modules::package::StagedModule> module,
    const vorlane_module_contracts::compatibility::CoreCapabilities&,
    const vorlane_model::import::CancelToken&) {
  return vorlane_module_contracts::manifest::ProbeResult{module->module_ref,
                                                         module->manifest.provides};
}

Result<vorlane_module_contracts::manifest::ModuleRef> install_exporter(
    vorlane_modules::installer::ModuleManager& manager, const std::filesystem::path& package,
    const std::string& scenario, std::shared_ptr<vorlane_modules::installer::ModuleProbe> probe) {
  if (!probe) probe = std::make_shared<vorlane_module_runtime::probe::WorkerProbe>();
  VORLANE_ASSIGN_OR_RETURN(const auto spec, exporter_package(scenario));
  VORLANE_TRY(vorlane_modules_testing::write_package(package, spec));
  VORLANE_ASSIGN_OR_RETURN(const auto entry, manager.cache_package(package));
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  // The next set starts as a copy of the active one, so modules already active stay in the plan:
  // with A active, it holds A and the exporter. The revision comes from the same snapshot as both
  // sets, so the plan describes one state of the manager.
  vorlane_module_contracts::manifest::UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.previous = snapshot.active;
  plan.next = snapshot.active;
  // Assigns as well as inserts: a plain insert would keep an older active version under the same
  // id.
  plan.next.insert_or_assign(entry.module_ref.id, entry.module_ref);
  plan.reused.push_back(entry.module_ref);
  VORLANE_TRY(manager.apply_update(plan, std::move(probe), {}));
  return entry.module_ref;
}

}  // namespace vorlane_module_runtime_testing
