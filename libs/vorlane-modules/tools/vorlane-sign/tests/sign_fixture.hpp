/*
 * Shared ground for the signing tests: text file helpers, a check for refusals, and a fixture with
 * a filled trust folder. `SetUp` runs `init_trust` before each test, and the path methods and
 * `store` work on what it wrote. A test that changes the trust folder therefore affects its own
 * later `store` calls, but no other test.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/trust/trust_store.hpp"
#include "vorlane_sign/commands.hpp"
#include "vorlane_sign/key_files.hpp"
#include "vorlane_sign/trust_folder.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_sign::testing {

using vorlane_model::error::Result;

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline vorlane_module_contracts::compatibility::CoreCapabilities capabilities() {
  auto core = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  // Aborts because gtest's fatal assertions work only in functions that return void.
  if (!core) std::abort();
  return std::move(*core);
}

// A trust folder filled by init-trust, and the store the program would
// build from its public material.
class SignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto done = init_trust(trust_folder(), folder_ / "settings/build_settings.hpp");
    ASSERT_TRUE(done) << done.error();
  }

  [[nodiscard]] std::filesystem::path trust_folder() const { return folder_ / "trust"; }
  [[nodiscard]] std::filesystem::path release_key() const {
    return trust_folder() / "release1.key";
  }
  [[nodiscard]] std::filesystem::path root_key() const { return trust_folder() / "root.key"; }

  // A store of the folder's root key with its revision 1 document applied.
  [[nodiscard]] vorlane_modules::trust::TrustStore store() const {
    // Reads the files afresh on each call, so the caller gets an independent store to change.
    auto root =
        vorlane_model::encoding::base64_decode(*read_line_file(trust_folder() / "root.pub"));
    auto store = vorlane_modules::trust::TrustStore::production(*root);
    const auto document = trust_folder() / "trust-1.json";
    auto signature =
        vorlane_model::encoding::base64_decode(*read_line_file(signature_path(document)));
    if (!store || !signature || !store->apply_document(read_text(document), *signature)) {
      std::abort();
    }
    return std::move(*store);
  }

  vorlane_testing::TestFolder folder_;
};

inline void expect_refused(const Result<void>& result, const std::string& code) {
  // The assertion leaves only this helper; the calling test goes on after a failure.
  ASSERT_FALSE(result) << "expected " << code;
  EXPECT_EQ(result.error().code, code) << result.error();
}

}  // namespace vorlane_sign::testing
