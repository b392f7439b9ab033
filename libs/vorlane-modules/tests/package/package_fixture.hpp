/*
 * Builds the inputs that the package tests share and checks their outcomes. A test takes a fresh
 * package description, alters it and writes it out, then hands the file to the verifier with a
 * trust store and a set of core capabilities made here. The Result goes to one helper that
 * compares it with the expected code and message. A builder that cannot make its value aborts the
 * process, so a broken fixture is not mistaken for a refusal.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../trust/trust_fixture.hpp"
#include "manifest_text.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_modules::package::testing {

using vorlane_module_contracts::compatibility::CoreCapabilities;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_modules_testing::PackageSpec;
using vorlane_modules_testing::PayloadFile;

inline ModuleManifestV1 parse_manifest(const std::string& text) {
  auto manifest = vorlane_model::json::from_text<ModuleManifestV1>(text);
  if (!manifest) std::abort();
  return std::move(*manifest);
}

// A UI module of two payload files whose entry point is "payload/panel.js".
inline PackageSpec good_spec() {
  // Tests address these files by position, 0 for the panel and 1 for the stylesheet. The
  // stylesheet is stored uncompressed, so its text stands verbatim in the archive, where a test
  // can find and change it.
  return {parse_manifest(vorlane_module_contracts::testing::ManifestText::minimal_ui().text()),
          {{"payload/panel.js", "export default function mount() {}\n"},
           {"payload/style.css", "a { color: red; }\n", false,
            vorlane_modules::zip::ZipMethod::stored}}};
}

// A store that trusts the test release key as "release".
inline trust::TrustStore trusted_store() {
  auto store = trust::testing::new_store();
  if (!trust::testing::apply(store, trust::testing::document(1))) std::abort();
  return store;
}

inline CoreCapabilities capabilities() {
  auto core = CoreCapabilities::v1("1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  if (!core) std::abort();
  return std::move(*core);
}

// A row's outcome: accepted when `code` is null, else refused with `code`
// and, when given, `message`.
template <class T>
void expect_outcome(const vorlane_model::error::Result<T>& result, const char* code,
                    const char* message) {
  if (code == nullptr) {
    EXPECT_TRUE(result) << result.error();
    return;
  }
  // A failed assertion returns only from this helper, so a caller's loop still goes on to its next
  // row.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, code);
  if (message != nullptr) {
    EXPECT_EQ(result.error().message, message);
  }
}

}  // namespace vorlane_modules::package::testing
