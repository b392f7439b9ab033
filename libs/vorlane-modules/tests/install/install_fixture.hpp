/*
 * Drives a real ModuleManager on a temporary module root, with probes whose answers are written by
 * the test. A test writes signed packages with make, turns them into an UpdatePlan with plan_to
 * and hands that to apply, which returns the manager's receipt or error. The helpers that read
 * state ask the manager anew on each call, so they show what was committed and not what the plan
 * hoped for. A manager has to be opened before plans or state can be asked for, while make works
 * without one because it only writes files.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../folder_names.hpp"
#include "../installer/manager_fixture.hpp"
#include "module_packages.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/installer/module_probe.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_modules::install::testing {

using installer::ModuleManager;
using installer::testing::expect_error;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::ModuleSet;
using vorlane_module_contracts::manifest::ProbeResult;
using vorlane_module_contracts::manifest::UpdatePlan;
using StagedPtr = std::shared_ptr<const package::StagedModule>;
namespace stdfs = std::filesystem;

// The answer that passes: this very version, every capability it provides.
inline ProbeResult confirmation(const package::StagedModule& module) {
  // Both fields come from the staged module itself, so the answer matches whatever package is
  // being probed.
  return {module.module_ref, module.manifest.provides};
}

// A probe that answers as its script says and remembers what it was asked.
class ScriptedProbe final : public installer::ModuleProbe {
 public:
  using Script = std::function<Result<ProbeResult>(const StagedPtr&, const CancelToken&)>;

  // Without a script the probe confirms every module, which suits tests that need an installation
  // to succeed and don't look at the probe.
  explicit ScriptedProbe(Script script = [](const StagedPtr& module,
                                            const CancelToken&) -> Result<ProbeResult> {
    return confirmation(*module);
  })
      : script_(std::move(script)) {}

  // The request is recorded before the script runs, so probed() also lists modules whose probe
  // failed or hung. The by-value pointer keeps the staged module alive until the script returns.
  Result<ProbeResult> probe(StagedPtr module, const CoreCapabilities&,
                            const CancelToken& cancel) override {
    {
      // Held only for the push: a script may block for long, and probed() must stay callable from
      // another thread meanwhile.
      std::lock_guard lock(mutex_);
      probed_.push_back(module->module_ref);
    }
    return script_(module, cancel);
  }

  [[nodiscard]] std::vector<ModuleRef> probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  std::vector<ModuleRef> probed_;
};

using vorlane_modules::testing::names_in;

// A module root with its manager, packages written beside it and plans
// computed from the registry's state.
class ManagerTest : public ::testing::Test {
 protected:
  // Created here and not in open(), because derived fixtures call make in their member
  // initialisers, before SetUp runs.
  ManagerTest() { stdfs::create_directories(packages()); }
  ~ManagerTest() override { close(); }

  [[nodiscard]] const stdfs::path& root() const { return root_; }
  [[nodiscard]] stdfs::path packages() const { return folder_ / "packages"; }

  // Opens whatever root_ names at that moment. The new manager is opened before manager_ lets go
  // of an old one, so a test that reopens a root calls close() first.
  void open(trust::TrustStore trust = package::testing::trusted_store()) {
    auto opened = ModuleManager::open(root(), std::move(trust), package::testing::capabilities());
    // GoogleTest evaluates the streamed part only when the check fails, so error() isn't called on
    // a successful result.
    ASSERT_TRUE(opened) << opened.error();
    manager_ = std::move(*opened);
  }
  void close() { manager_.reset(); }
  ModuleManager& manager() { return *manager_; }

  // A package written and, unless told otherwise, placed in the cache as a
  // finished download leaves it; plans that need it download its entry.
  WrittenPackage make(const ModuleSpec& module, bool cached = true) {
    WrittenPackage written = write_module(packages(), module);
    if (!cached) return written;
    stdfs::create_directories(root() / "downloads");
    // The cached file is named by its archive hash, not by id and version, so two builds of one
    // version lie side by side. Overwriting lets a test make the same package twice.
    stdfs::copy_file(written.path,
                     root() / "downloads" / (written.entry.module_ref.archive_sha256 + ".vlmod"),
                     stdfs::copy_options::overwrite_existing);
    return written;
  }

  // The plan from the active set of now to `next`, downloading each
  // version the registry does not know yet.
  UpdatePlan plan_to(const std::vector<WrittenPackage>& next) {
    auto snapshot = manager().snapshot();
    EXPECT_TRUE(snapshot) << snapshot.error();
    UpdatePlan plan;
    // Revision and active set come from one snapshot; a plan kept across another activation is
    // therefore stale.
    plan.base_revision = snapshot->revision;
    plan.previous = snapshot->active;
    for (const WrittenPackage& written : next) {
      const ModuleRef& ref = written.entry.module_ref;
      plan.next.insert_or_assign(ref.id, ref);
      auto info = manager().version_info(ref);
      // A quarantined version is known to the registry but is planned as a download again; an
      // installed or cached one is reused.
      if (info && *info && (*info)->status != "quarantined") {
        plan.reused.push_back(ref);
      } else {
        plan.downloads.push_back(written.entry);
        // Sums only what is downloaded: of two packages with one already installed, just the
        // other's archive size counts.
        plan.download_bytes += written.entry.archive_bytes;
      }
    }
    return plan;
  }

  Result<ActivationReceipt> apply(const UpdatePlan& plan,
                                  std::shared_ptr<ScriptedProbe> probe = nullptr,
                                  const CancelToken& cancel = CancelToken()) {
    if (!probe) probe = std::make_shared<ScriptedProbe>();
    return manager().apply_update(plan, std::move(probe), cancel);
  }
  // Computes the plan right before applying it, so the base revision is current; tests of stale
  // plans call plan_to and apply separately.
  Result<ActivationReceipt> activate(const std::vector<WrittenPackage>& next) {
    return apply(plan_to(next));
  }

  ModuleSet active() {
    auto snapshot = manager().snapshot();
    EXPECT_TRUE(snapshot) << snapshot.error();
    return snapshot ? snapshot->active : ModuleSet{};
  }
  // "none" means the registry has no entry for this version, or that the lookup failed, which is
  // also reported as a test failure.
  std::string status(const WrittenPackage& written) {
    auto info = manager().version_info(written.entry.module_ref);
    EXPECT_TRUE(info) << info.error();
    return info && *info ? (*info)->status : "none";
  }
  // Gives the place the store assigns to the version. The folder itself need not exist, so callers
  // check that on their own.
  stdfs::path version_folder(const WrittenPackage& written) {
    auto path = manager().store().version(written.entry.module_ref);
    EXPECT_TRUE(path) << path.error();
    return path.value_or(stdfs::path());
  }
  std::string operation_state(std::string_view operation_id) {
    auto snapshot = manager().get_operation(operation_id);
    EXPECT_TRUE(snapshot) << snapshot.error();
    return snapshot ? std::string(vorlane_model::json::enum_name(snapshot->state)) : "none";
  }

  static ModuleSet set_of(const std::vector<WrittenPackage>& modules) {
    ModuleSet set;
    for (const auto& written : modules) {
      set.insert_or_assign(written.entry.module_ref.id, written.entry.module_ref);
    }
    return set;
  }

  vorlane_testing::TestFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  stdfs::path root_ = folder_ / "modules";
  std::shared_ptr<ModuleManager> manager_;
};

}  // namespace vorlane_modules::install::testing
