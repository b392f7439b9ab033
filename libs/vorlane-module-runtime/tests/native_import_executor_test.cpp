/*
 * Checks how a capability is turned into a binding to one exact module version, and how that
 * binding is then validated, run as an import or used to list an archive. Each test fills its own
 * module root, since caching, installing and activating a package are separate steps and the
 * outcome depends on which were done. Versions are leased while in use, so the tests keep checking
 * that the lease count is back at zero, after refusals too.
 */
#include "vorlane_module_runtime/process/native_import_executor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run_support.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"
#include "vorlane_testing/fault_file_system.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::process {
namespace {

using testing::RecordingSink;
using testing::selection_in;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_module_contracts::manifest::ImportBinding;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;
using vorlane_testing::TestFolder;

constexpr const char* kAlpha = "org.vorlane.alpha";
constexpr const char* kBeta = "org.vorlane.beta";

// The default package can import and nothing more. With no "entries" in its scenario it sends 3
// records, a number the stored binding test relies on.
WorkerPackage worker(const std::string& id, std::vector<std::string> provides = {"import.dsl"},
                     vorlane_model::json::Value scenario = {{"name", "import"}}) {
  WorkerPackage package;
  package.module_id = id;
  package.provides = std::move(provides);
  package.scenario = std::move(scenario);
  return package;
}

// For setup steps that the rest of a test cannot do without. It aborts because there is no
// reference to return, and gtest's ASSERT macros cannot be used in a function that returns a
// value.
ModuleRef must(Result<ModuleRef> ref) {
  EXPECT_TRUE(ref) << ref.error();
  if (!ref) std::abort();
  return *ref;
}

// Versions 1 and 1 are the ones the executor accepts; tests pass a 2 in either place to get an
// incompatible binding.
ImportBinding module_binding(const ModuleRef& ref, std::uint32_t protocol = 1,
                             std::uint32_t contract = 1) {
  return {ImportBinding::Module{ref, protocol, contract}};
}

// A failed ASSERT leaves only this helper, so the calling test goes on with its next check. An
// empty message means that just the code is compared.
template <class T>
void expect_error(const Result<T>& result, const std::string& code,
                  const std::string& message = {}) {
  ASSERT_FALSE(result) << "expected " << code;
  EXPECT_EQ(result.error().code, code) << result.error().message;
  if (!message.empty()) {
    EXPECT_EQ(result.error().message, message);
  }
}

class NativeImportExecutorTest : public ::testing::Test {
 protected:
  // Each call builds a new executor over the same manager, so leases taken through any of them
  // show up in leased().
  [[nodiscard]] NativeImportExecutor executor() const { return {modules_.manager(), false}; }
  [[nodiscard]] std::size_t leased() const {
    return modules_.manager()->leases().leased_versions();
  }

  WorkerModuleRoot modules_;
  TestFolder job_;
};

// How a module root was filled, and which module select_binding then binds
// for the capability (none: the code it fails with).
struct BindingCase {
  const char* name;
  std::function<void(WorkerModuleRoot&)> fill;
  std::string capability;
  // When set, the call must succeed with this id and the two fields below are not looked at.
  std::optional<std::string> bound;
  std::string code;
  std::string message;
};

// Activates all packages in one call, so they form the active set together. A failed activation is
// reported but returns only from this helper.
void install_active(WorkerModuleRoot& root, const std::vector<WorkerPackage>& packages) {
  std::vector<ModuleRef> refs;
  for (const auto& package : packages) refs.push_back(must(root.install(package)));
  ASSERT_TRUE(root.activate(refs));
}

const std::vector<BindingCase>& binding_cases() {
  // Built once, but each `fill` runs later on the new root made for its row, so rows do not affect
  // each other.
  static const std::vector<BindingCase> cases = {
      {"the smaller id of two providers wins",
       [](WorkerModuleRoot& root) {
         // The larger id is installed first, so the order of installation cannot be what makes the
         // smaller one win.
         install_active(root, {worker(kBeta), worker(kAlpha)});
       },
       "import.dsl", kAlpha, "", ""},
      {"a worker without the capability is passed over",
       [](WorkerModuleRoot& root) {
         // Without a check of what it provides, the first module would win here by its smaller id.
         install_active(root, {worker(kAlpha, {"inspect.dsl.archive"}), worker(kBeta)});
       },
       "import.dsl", kBeta, "", ""},
      {"the capability is compared bytewise",
       [](WorkerModuleRoot& root) { install_active(root, {worker(kAlpha)}); }, "Import.DSL",
       std::nullopt, "capability_unavailable", "Установите совместимый модуль импорта"},
      {"a UI module that lists the capability",
       [](WorkerModuleRoot& root) {
         auto ui = worker(kAlpha);
         ui.ui = true;
         install_active(root, {ui});
       },
       "import.dsl", std::nullopt, "capability_unavailable", ""},
      {"an installed provider that is not active",
       [](WorkerModuleRoot& root) { (void)must(root.install(worker(kAlpha))); }, "import.dsl",
       std::nullopt, "capability_unavailable", ""},
      {"an active provider that was quarantined",
       [](WorkerModuleRoot& root) {
         // The module is activated first and its status changed afterwards, so the active set
         // still names it when the binding is chosen.
         install_active(root, {worker(kAlpha)});
         auto active = root.manager()->active_reference(
             *vorlane_module_contracts::manifest::ModuleId::from_str(kAlpha));
         // Two levels are checked: the lookup may fail, or it may succeed and find no active
         // version. Only then is the reference taken out with a double dereference.
         ASSERT_TRUE(active && *active);
         ASSERT_TRUE(root.manager()->db()->set_status(**active, "quarantined"));
       },
       "import.dsl", std::nullopt, "capability_unavailable", ""},
      {"an active provider only cached: its lease fails, no other module is tried",
       [](WorkerModuleRoot& root) {
         // Only cached, yet put in the active set with the smaller id, so it is the one chosen.
         // The usable second module is there to show that the failure is reported and not worked
         // around.
         const auto alpha = must(root.cache(worker(kAlpha)));
         const auto beta = must(root.install(worker(kBeta)));
         ASSERT_TRUE(root.activate({alpha, beta}));
       },
       "import.dsl", std::nullopt, "module_version_unavailable",
       "Установленная версия модуля недоступна"},
      {"an active provider whose folder is gone",
       [](WorkerModuleRoot& root) {
         install_active(root, {worker(kAlpha), worker(kBeta)});
         auto alpha = root.manager()->active_reference(
             *vorlane_module_contracts::manifest::ModuleId::from_str(kAlpha));
         // Only the files go; the manager's records still name the version as installed and
         // active. The second provider is intact and still must not be used.
         std::filesystem::remove_all(root.version_folder(**alpha));
       },
       "import.dsl", std::nullopt, "module_version_unavailable", ""},
  };
  return cases;
}

TEST(NativeImportExecutorBindingTest, ChoosesTheModuleForACapability) {
  for (const auto& row : binding_cases()) {
    SCOPED_TRACE(row.name);
    WorkerModuleRoot modules;
    row.fill(modules);
    const NativeImportExecutor executor(modules.manager(), false);
    auto bound = executor.select_binding(row.capability);
    // Choosing a module leases its version for the check, and that lease must be given back before
    // the call returns, whether it succeeded or not.
    EXPECT_EQ(modules.manager()->leases().leased_versions(), 0U);
    if (!row.bound) {
      // Rows with an empty message have only their code compared.
      expect_error(bound, row.code, row.message);
      continue;
    }
    ASSERT_TRUE(bound) << bound.error();
    const auto* module = std::get_if<ImportBinding::Module>(&bound->variant);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->module_ref.id.str(), *row.bound);
    EXPECT_EQ(module->worker_protocol, 1U);
    EXPECT_EQ(module->import_contract, 1U);
    auto active = modules.manager()->active_reference(module->module_ref.id);
    ASSERT_TRUE(active && *active);
    // The binding must name the exact active version and not just the right id, because it can be
    // stored and used after the active set has changed.
    EXPECT_EQ(module->module_ref, **active);
  }
}

TEST_F(NativeImportExecutorTest, FiltersComeFromTheBoundModule) {
  auto alpha = worker(kAlpha);
  // Only the module with the smaller id sets filters, so getting exactly these shows that they
  // come from the one that would be bound and are not merged from all providers.
  alpha.source_filters = {{"DSL", {"dsl", "dz"}, true}};
  install_active(modules_, {alpha, worker(kBeta)});
  auto filters = executor().source_filters("import.dsl");
  ASSERT_TRUE(filters) << filters.error();
  ASSERT_EQ(filters->size(), 1U);
  EXPECT_EQ((*filters)[0].label, "DSL");
  EXPECT_EQ((*filters)[0].extensions, (std::vector<std::string>{"dsl", "dz"}));
  // No installed module provides this, and the error is the same as for a binding that cannot be
  // chosen.
  expect_error(executor().source_filters("export.mdict"), "capability_unavailable");
}

TEST_F(NativeImportExecutorTest, AStoredBindingNeedsItsExactInstalledVersion) {
  const auto first = must(modules_.install(worker(kAlpha)));
  // The newer version sends 5 records where the first sends 3, so the entry count tells which of
  // the two was run.
  auto newer = worker(kAlpha, {"import.dsl"}, {{"name", "import"}, {"entries", 5}});
  newer.version = "1.1.0";
  const auto second = must(modules_.install(newer));
  // Only the newer version is active from here on; the first stays installed.
  ASSERT_TRUE(modules_.activate({second}));
  const auto exec = executor();
  // Replaced in the active set but still installed: valid, and it runs.
  EXPECT_TRUE(exec.validate_binding(module_binding(first)));
  RecordingSink sink;
  auto ran = exec.execute(module_binding(first), selection_in(job_.path()), {}, sink, {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->entries, 3U);  // the first build's scenario, not the newer one's 5
  EXPECT_EQ(sink.calls.size(), 3U);
  EXPECT_EQ(leased(), 0U);

  // A package that is cached but not installed has a valid reference and no version that could be
  // leased.
  const auto not_installed = must(modules_.cache(worker(kBeta)));
  struct Row {
    ImportBinding binding;
    std::string code;
    std::string message;
  };
  // The two version numbers are changed one at a time, so each is shown to be checked.
  const std::vector<Row> rows = {
      {ImportBinding::legacy_dsl(), "legacy_importer_unavailable",
       "Для legacy-задачи нужна точная реализация; создайте новую задачу"},
      {module_binding(first, 2, 1), "worker_protocol_incompatible",
       "Несовместимый контракт worker"},
      {module_binding(first, 1, 2), "worker_protocol_incompatible",
       "Несовместимый контракт worker"},
      {module_binding(not_installed), "module_version_unavailable",
       "Установленная версия модуля недоступна"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code + " " + row.message);
    expect_error(exec.validate_binding(row.binding), row.code, row.message);
  }
  // Neither the accepted validation nor the refused ones may keep a version leased.
  EXPECT_EQ(leased(), 0U);
}

TEST_F(NativeImportExecutorTest, ExecuteRefusesBeforeAnyWorkerStarts) {
  const auto worker_ref = must(modules_.install(worker(kAlpha)));
  auto ui = worker(kBeta);
  ui.ui = true;
  const auto ui_ref = must(modules_.install(ui));
  CancelToken cancelled;
  cancelled.cancel();
  auto member = selection_in(job_.path());
  // The installed worker provides only "import.dsl" and cannot list archives, so a selection that
  // names a member inside one is refused.
  member.archive_member = "inner.dsl";
  struct Row {
    ImportBinding binding;
    vorlane_model::import::SourceSelection selection;
    CancelToken cancel;
    std::string code;
    std::string message;
  };
  const auto plain = selection_in(job_.path());
  // Some codes match those of validate_binding for the same binding, but execute words its
  // messages differently, so the two sets of texts are kept apart.
  const std::vector<Row> rows = {
      {ImportBinding::legacy_dsl(),
       plain,
       {},
       "legacy_importer_unavailable",
       "Точная legacy-реализация недоступна"},
      {module_binding(worker_ref, 2, 1),
       plain,
       {},
       "worker_protocol_incompatible",
       "Несовместимый контракт импорта"},
      {module_binding(worker_ref, 1, 2),
       plain,
       {},
       "worker_protocol_incompatible",
       "Несовместимый контракт импорта"},
      {module_binding(ui_ref), plain, {}, "worker_kind_invalid", "Для импорта нужен worker"},
      {module_binding(worker_ref),
       member,
       {},
       "archive_selection_unavailable",
       "Для выбора словаря обновите модуль импорта DSL"},
      {module_binding(worker_ref), plain, cancelled, "cancelled", "Операция отменена"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code + " " + row.message);
    RecordingSink sink;
    expect_error(executor().execute(row.binding, row.selection, {}, sink, row.cancel), row.code,
                 row.message);
    // An empty sink, no lease and no scratch folder together show that the refusal came before the
    // run had touched anything.
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(leased(), 0U);
    EXPECT_FALSE(std::filesystem::exists(job_.path() / "scratch"));
  }
  EXPECT_TRUE(testing::names_in(job_.path()).empty());
}

TEST_F(NativeImportExecutorTest, InspectionRunsOnlyAWorkerThatCanListArchives) {
  // This worker answers with the arguments it was started with, so a returned list proves that a
  // process ran.
  const vorlane_model::json::Value echo = {{"name", "echo_args"}};
  const auto lister =
      must(modules_.install(worker(kAlpha, {"import.dsl", "inspect.dsl.archive"}, echo)));
  const auto plain = must(modules_.install(worker(kBeta, {"import.dsl"}, echo)));
  std::filesystem::create_directories(job_.path() / "scratch");
  const auto source = selection_in(job_.path());
  // Were a worker started for these, the echo would come back as a list.
  for (const auto& binding : {ImportBinding::legacy_dsl(), module_binding(lister, 2, 1),
                              module_binding(lister, 1, 2), module_binding(plain)}) {
    auto members = executor().inspect_archive(binding, source, {}, {});
    ASSERT_TRUE(members) << members.error();
    // Success with nothing inside: a module that cannot list archives is no error here, unlike in
    // execute, which refuses the same bindings.
    EXPECT_FALSE(members->has_value());
  }
  auto members = executor().inspect_archive(module_binding(lister), source, {}, {});
  ASSERT_TRUE(members) << members.error();
  // The outer result says that the call worked, the inner optional that a worker was asked. Both
  // must hold before the list is read.
  ASSERT_TRUE(members->has_value());
  ASSERT_EQ((*members)->size(), 8U);
  // The last argument names the operation, so the worker was started to inspect and not to import.
  EXPECT_EQ((*members)->back(), "inspect_archive");
  EXPECT_EQ(leased(), 0U);

  CancelToken cancelled;
  cancelled.cancel();
  // With a module that can list archives, a cancelled token is an error and not an empty answer.
  expect_error(executor().inspect_archive(module_binding(lister), source, {}, cancelled),
               "cancelled", "Операция отменена");
  EXPECT_TRUE(testing::names_in(job_.path() / "scratch").empty());
}

TEST_F(NativeImportExecutorTest, AnImportRunsThroughTheLeasedVersion) {
  // 7 records at 3 per batch make batches of 3, 3 and 1. One resource goes with each batch, which
  // gives the 3 resources expected below.
  const auto ref = must(modules_.install(
      worker(kAlpha, {"import.dsl"},
             {{"name", "import"}, {"entries", 7}, {"per_batch", 3}, {"resources", 1}})));
  ASSERT_TRUE(modules_.activate({ref}));
  const auto exec = executor();
  auto binding = exec.select_binding("import.dsl");
  ASSERT_TRUE(binding) << binding.error();
  RecordingSink sink;
  auto ran = exec.execute(*binding, selection_in(job_.path()), {}, sink, {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->entries, 7U);
  EXPECT_EQ(ran->resources, 3U);
  // Counted by prefix because the sink records more than pushes.
  EXPECT_EQ(std::ranges::count_if(sink.calls, [](const auto& c) { return c.starts_with("push"); }),
            7);
  EXPECT_EQ(leased(), 0U);
  // Only the scratch folder's parent was used; the run's folders are gone.
  EXPECT_TRUE(testing::names_in(job_.path()).empty());
}

TEST_F(NativeImportExecutorTest, AnImportRunDoesNotReadTheModuleManifestAgain) {
  const auto ref = must(modules_.install(worker(kAlpha)));
  ASSERT_TRUE(modules_.activate({ref}));
  const auto exec = executor();
  // Chosen before recording starts, so manifest reads made while binding are not in the count.
  auto binding = exec.select_binding("import.dsl");
  ASSERT_TRUE(binding) << binding.error();
  RecordingSink sink;
  // Declared outside the block, so its recorded calls can still be read once it is no longer the
  // file system in use.
  vorlane_testing::FaultFileSystem recording;
  {
    // Puts the recorder in place for this block only, which limits the count to what execute
    // opens.
    const vorlane_model::fs::ScopedFileSystem installed(recording);
    auto ran = exec.execute(*binding, selection_in(job_.path()), {}, sink, {});
    ASSERT_TRUE(ran) << ran.error();
  }
  const auto calls = recording.recorded_calls();
  // Once for the lease's check of the installed version, once by the plan
  // for its entrypoint and the hello's digest alike; the run reads it no more.
  EXPECT_EQ(std::ranges::count_if(calls,
                                  [](const vorlane_testing::RecordedCall& call) {
                                    // Matched by file name alone, so a manifest opened in any
                                    // folder is counted.
                                    return call.kind == vorlane_model::fs::FsCall::open &&
                                           std::filesystem::path(call.path).filename() ==
                                               "module.json";
                                  }),
            2);
}

}  // namespace
}  // namespace vorlane_module_runtime::process
