#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_modules/package/extract_verified.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/trust/built_in_trust.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_dsl::testing {

inline vorlane_module_contracts::compatibility::CoreCapabilities capabilities() {
  auto core = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  if (!core) std::abort();
  return std::move(*core);
}

// The build's own "dsl.vlmod", verified under the trust the program carries
// and extracted into `staging` as an installation stages it.
inline std::shared_ptr<const vorlane_modules::package::StagedModule> staged_starter(
    const std::filesystem::path& staging) {
  const auto& built_in = vorlane_modules::trust::built_in_trust();
  auto root = vorlane_model::encoding::base64_decode(built_in.root_key);
  auto document = vorlane_model::encoding::base64_decode(built_in.document);
  auto signature = vorlane_model::encoding::base64_decode(built_in.signature);
  EXPECT_TRUE(root && document && signature);
  auto store = vorlane_modules::trust::TrustStore::production(*root);
  EXPECT_TRUE(store);
  EXPECT_TRUE(store->apply_document(std::string(document->begin(), document->end()), *signature));
  auto verified =
      vorlane_modules::package::verify_package(VORLANE_DSL_PACKAGE, *store, capabilities());
  EXPECT_TRUE(verified) << verified.error();
  if (!verified) return nullptr;
  auto extracted = vorlane_modules::package::extract_verified(std::move(*verified), staging);
  EXPECT_TRUE(extracted) << extracted.error();
  if (!extracted) return nullptr;
  return std::make_shared<const vorlane_modules::package::StagedModule>(std::move(*extracted));
}

inline vorlane_module_runtime::process::WorkerInvocation invocation_of(
    const vorlane_modules::package::StagedModule& module) {
  using namespace std::chrono_literals;
  return {module.module_ref, module.root, module.manifest.entrypoint, 5000ms, 30000ms, 500ms};
}

}  // namespace vorlane_dsl::testing
