/*
 * Supplies the Core update tests with a valid descriptor as an editable JSON value, a signature
 * over its bytes and a module manager whose trust store can check that signature. A test edits the
 * value, dumps it and signs exactly that text, so the bytes must not change after signing unless a
 * broken signature is wanted. ReleaseTrust then builds the store, applies a signed trust document
 * and opens the manager in a temporary folder. Setup that fails aborts the program, while
 * expect_error reports through gtest.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::core_updates::testing {

using vorlane_model::json::Value;
using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::compatibility::kCoreTarget;

// Callers get a plain value, so a version or target that v1 refuses ends the test program here
// instead of surfacing later as a puzzling failure.
inline CoreCapabilities capabilities(std::string_view version,
                                     std::string_view target = kCoreTarget) {
  auto made = CoreCapabilities::v1(version, target);
  if (!made) std::abort();
  return std::move(*made);
}

// A descriptor of `version` for this build's target that passes every rule,
// written by hand so that the reader is not checked against its own writer.
inline Value descriptor_value(std::string_view version = "0.5.0") {
  const std::string text(version);
  // The version is repeated in the build id, the file name, the capabilities and the updater's
  // version and addresses. Editing one of them by hand makes them disagree. For 0.5.0 the build id
  // is "qa/0.5.0/" and forty 'a', the same forty as git_sha.
  return Value{
      {"descriptor_version", 1},
      {"kind", "core"},
      {"version", text},
      {"target", std::string(kCoreTarget)},
      {"build_id", "qa/" + text + "/" + std::string(40, 'a')},
      {"validation", false},
      {"artifact",
       {{"file", "Vorlane-QA-" + text + "-linux-x86_64.tar.gz"},
        {"sha256", std::string(64, 'c')},
        {"bytes", 1'000}}},
      {"capabilities", vorlane_model::json::to_value(capabilities(version))},
      {"schemas", {{"min", 1}, {"max", 2}}},
      {"updater",
       {{"version", text},
        {"url", "https://updates.example/Vorlane/core/qa/" + text + "/core.tar.gz"},
        {"metadata_url", "https://updates.example/Vorlane/core/qa/" + text + "/endpoint.json"},
        {"signature", "RWQ-signature"}}},
      {"provenance",
       {{"git_sha", std::string(40, 'a')},
        {"lockfiles", Value::object()},
        {"toolchains", Value::object()},
        {"sdk", "1.0.0"}}},
  };
}

// Signed by the test release key "release" under the Core tag.
inline core_update_runtime::SignedCore signed_core(
    const std::string& bytes, std::string_view tag = vorlane_modules::trust::kCoreTag,
    const vorlane_modules_testing::TestKey& key = vorlane_modules_testing::release_key(),
    std::string_view key_id = "release") {
  // The key id is passed apart from the key, so a test can sign with one key and claim the id of
  // another.
  return {bytes, key.signature_file(key_id, tag, bytes)};
}

// A module root whose trust lists the second test key as "second" and the
// test release key as "release" (`validation` marks it a validation key),
// unless that one is revoked; and a revoked artefact hash (empty: none).
struct TrustSetup {
  // Has no effect together with release_revoked, because the release entry is then not added at
  // all.
  bool validation = false;
  bool release_revoked = false;
  // Takes effect when it equals the descriptor's artifact sha256, which is 64 times 'c' in
  // descriptor_value.
  std::string revoked_artifact;
};

class ReleaseTrust {
 public:
  explicit ReleaseTrust(const TrustSetup& setup = {}) {
    auto store = vorlane_modules::trust::TrustStore::production(
        vorlane_modules_testing::root_key().public_key());
    if (!store) std::abort();
    using vorlane_modules_testing::release_entry;
    std::map<std::string, vorlane_modules::trust::ReleaseKey> keys{
        {"second", release_entry(vorlane_modules_testing::second_release_key())}};
    std::set<std::string> revoked_keys;
    // "release" goes either among the revoked ids or among the usable keys, not into both.
    if (setup.release_revoked) {
      revoked_keys.insert("release");
    } else {
      keys.emplace("release",
                   release_entry(vorlane_modules_testing::release_key(), setup.validation));
    }
    std::set<std::string> revoked_artifacts;
    if (!setup.revoked_artifact.empty()) revoked_artifacts.insert(setup.revoked_artifact);
    const auto document =
        vorlane_modules_testing::sign_document(vorlane_modules::trust::TrustDocument{
            1, std::move(keys), std::move(revoked_keys), revoked_artifacts});
    // Must come before the manager is opened: the store is moved into it and is no longer usable
    // here.
    if (!store->apply_document(document.bytes, document.signature)) std::abort();
    auto opened = vorlane_modules::installer::ModuleManager::open(
        folder_.path() / "modules", std::move(*store), capabilities("0.4.20"));
    if (!opened) std::abort();
    manager_ = std::move(*opened);
  }
  ~ReleaseTrust() { manager_.reset(); }

  [[nodiscard]] const vorlane_modules::installer::ModuleManager& manager() const {
    return *manager_;
  }
  // Whoever keeps this pointer must drop it before the fixture is destroyed, or the folder is
  // removed under a manager that is still open.
  [[nodiscard]] std::shared_ptr<const vorlane_modules::installer::ModuleManager> shared() const {
    return manager_;
  }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  vorlane_testing::TestFolder folder_;  // first: removed after the manager closed
  std::shared_ptr<vorlane_modules::installer::ModuleManager> manager_;
};

// An empty message means that only the code is compared. The error must be non-retryable in either
// case.
inline void expect_error(const vorlane_model::error::AppError& error, std::string_view code,
                         std::string_view message = {}) {
  EXPECT_EQ(error.code, code) << error;
  if (!message.empty()) {
    EXPECT_EQ(error.message, message) << error;
  }
  EXPECT_FALSE(error.retryable);
}

}  // namespace vorlane_desktop::core_updates::testing
