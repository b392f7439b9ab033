#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../module_service/ui_host_fixture.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"

namespace vorlane_desktop::module_operations::testing {

using module_service::testing::expect_error;
using module_service::testing::UiHostTest;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleId;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::UpdatePlan;
using vorlane_module_contracts::semver::Version;
using vorlane_module_runtime_testing::WorkerPackage;

// Confirms every version it is shown.
class AcceptingProbe final : public vorlane_modules::installer::ModuleProbe {
 public:
  vorlane_model::error::Result<vorlane_module_contracts::manifest::ProbeResult> probe(
      std::shared_ptr<const vorlane_modules::package::StagedModule> module,
      const vorlane_module_contracts::compatibility::CoreCapabilities&,
      const vorlane_model::import::CancelToken&) override {
    return vorlane_module_contracts::manifest::ProbeResult{module->module_ref,
                                                           module->manifest.provides};
  }
};

// The test worker as module `id` at `version`.
inline WorkerPackage module(std::string id, std::string version = "1.0.0") {
  WorkerPackage package;
  package.module_id = std::move(id);
  package.version = std::move(version);
  return package;
}

inline ModuleId id_of(std::string_view text) {
  return *ModuleId::from_str(text);
}
inline Version version_of(std::string_view text) {
  return *Version::parse(text);
}

// The service over the UI host's module root and engine, with the test
// clock and a probe that accepts.
class OperationsTest : public UiHostTest {
 protected:
  void SetUp() override {
    open();
    clock_ = std::make_shared<ManualClock>();
    ops_ = std::make_unique<ModuleOperations>(host_, std::make_shared<AcceptingProbe>(), clock_);
  }
  void TearDown() override {
    ops_.reset();
    UiHostTest::TearDown();
  }

  [[nodiscard]] vorlane_modules::installer::ModuleManager& manager() const {
    return *modules_.manager();
  }
  [[nodiscard]] vorlane_modules::registry::RegistrySnapshot snapshot() const {
    auto read = manager().snapshot();
    EXPECT_TRUE(read) << read.error();
    return *read;
  }
  // A plan that changes nothing: from the current set to itself.
  [[nodiscard]] UpdatePlan same_set() const {
    auto now = snapshot();
    UpdatePlan plan;
    plan.base_revision = now.revision;
    plan.previous = now.active;
    plan.next = now.active;
    for (const auto& [id, ref] : now.active) plan.reused.push_back(ref);
    return plan;
  }
  // The current set with `ref` added (or put in its module's place).
  [[nodiscard]] UpdatePlan with(const ModuleRef& ref) const {
    UpdatePlan plan = same_set();
    plan.next.insert_or_assign(ref.id, ref);
    plan.reused.clear();
    for (const auto& [id, kept] : plan.next) plan.reused.push_back(kept);
    return plan;
  }
  std::string reviewed(const UpdatePlan& plan) {
    auto review = ops_->review(plan);
    EXPECT_TRUE(review) << review.error();
    return review ? review->token : std::string();
  }
  // Polls the status until done; a generous bound against a hang.
  OperationStatus finished(const std::string& id) {
    for (int i = 0; i < 3000; ++i) {
      auto status = ops_->operation(id);
      EXPECT_TRUE(status) << status.error();
      if (!status || status->done) return status ? *status : OperationStatus{};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the operation did not end";
    return {};
  }
  // Reviews, starts and waits for `plan`; its receipt.
  vorlane_module_contracts::manifest::ActivationReceipt run(const UpdatePlan& plan) {
    auto id = ops_->start(reviewed(plan), false);
    EXPECT_TRUE(id) << id.error();
    auto status = finished(*id);
    EXPECT_TRUE(status.receipt) << (status.error ? status.error->text() : "no receipt");
    return status.receipt.value_or(vorlane_module_contracts::manifest::ActivationReceipt{});
  }

  // Signs `entries` as catalog `revision` with the test release key and
  // stores it as a refresh would.
  void store_catalog(std::uint64_t revision, const std::vector<CatalogEntry>& entries) {
    std::string text = "{\"revision\":" + std::to_string(revision) + ",\"entries\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      text += (i ? "," : "") + vorlane_model::json::to_compact(entries[i]);
    }
    text += "]}";
    auto signature = vorlane_modules_testing::release_key().signature_file(
        "release", vorlane_modules::trust::kCatalogTag, text);
    auto accepted = manager().accept_catalog(text, signature);
    ASSERT_TRUE(accepted) << accepted.error();
  }
  // A catalog offer of `stored`'s module at `version` (and `target`).
  static CatalogEntry offer(const CatalogEntry& stored, std::string_view version,
                            std::string target = {}) {
    CatalogEntry entry = stored;
    entry.module_ref.version = entry.manifest.version = version_of(version);
    if (!target.empty()) entry.module_ref.target = entry.manifest.target = target;
    const auto seed = std::hash<std::string_view>{}(version) % 10;
    entry.module_ref.archive_sha256 = std::string(63, 'b') + std::to_string(seed);
    entry.url = "https://modules.example/" + entry.module_ref.id.str() + ".vlmod";
    entry.archive_bytes = 1000;
    return entry;
  }
  [[nodiscard]] CatalogEntry stored_entry(const ModuleRef& ref) const {
    for (const auto& entry : snapshot().entries) {
      if (entry.module_ref == ref) return entry;
    }
    ADD_FAILURE() << "not stored";
    return snapshot().entries.front();
  }

  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<ModuleOperations> ops_;
};

// Runs `work` on a thread of its own and tells whether it ended within a
// bound generous enough for any loaded machine.
template <class F>
[[nodiscard]] bool ends_in_time(std::future<F>& pending) {
  return pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

}  // namespace vorlane_desktop::module_operations::testing
