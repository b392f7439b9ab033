#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/package/extract_verified.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules/trust/built_in_trust.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

// For the tests of the build's own starter packages; the test links
// vorlane_modules_built_in_trust.
namespace vorlane_modules_testing {

// The trust this program starts with, so a package that verifies here is
// one the starter preparation accepts.
inline vorlane_modules::trust::TrustStore program_trust() {
  const auto& built_in = vorlane_modules::trust::built_in_trust();
  auto root = vorlane_model::encoding::base64_decode(built_in.root_key);
  auto document = vorlane_model::encoding::base64_decode(built_in.document);
  auto signature = vorlane_model::encoding::base64_decode(built_in.signature);
  EXPECT_TRUE(root && document && signature);
  auto store = vorlane_modules::trust::TrustStore::production(*root);
  EXPECT_TRUE(store) << store.error();
  EXPECT_TRUE(store->apply_document(std::string(document->begin(), document->end()), *signature));
  return std::move(*store);
}

inline vorlane_module_contracts::compatibility::CoreCapabilities program_capabilities() {
  auto core = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  if (!core) std::abort();
  return std::move(*core);
}

// A signed package of the build, verified under the program's trust and
// extracted into `staging` as an installation stages it; null after a
// failed expectation.
inline std::shared_ptr<const vorlane_modules::package::StagedModule> staged_package(
    const std::filesystem::path& package, const std::filesystem::path& staging) {
  auto verified =
      vorlane_modules::package::verify_package(package, program_trust(), program_capabilities());
  EXPECT_TRUE(verified) << verified.error();
  if (!verified) return nullptr;
  auto extracted = vorlane_modules::package::extract_verified(std::move(*verified), staging);
  EXPECT_TRUE(extracted) << extracted.error();
  if (!extracted) return nullptr;
  return std::make_shared<const vorlane_modules::package::StagedModule>(std::move(*extracted));
}

}  // namespace vorlane_modules_testing
