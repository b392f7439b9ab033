/*
 * Runs the start-up of the module services against a temporary folder and checks both what it
 * returns and what it leaves on disk. The tests pass an application-data folder, a profile path
 * and trust material to `initialize`, or leave the material out to get the built-in one, and
 * compare code and text of a refusal. The material comes either from repeated bytes that no key
 * signed or from the test root key with a proper signature. A result with a module manager also
 * holds the module root, so how long a test keeps one decides what the next `initialize` meets.
 */
#include "vorlane_desktop/modules/module_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/trust/built_in_trust.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::modules {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::encoding::base64_encode;

// Has the 32 bytes the length check asks for, so it gets past that check and is refused only
// later, when it is read as a public key.
const std::string kKey32 = base64_encode(std::string(32, 'k'));
const std::string kDocument = base64_encode(std::string(154, 'd'));
// 64 bytes are 21 groups of three and one byte over, so the text has 88 characters and ends in two
// pads. The table below cuts one off, and the remaining 87 must be refused.
const std::string kSignature = base64_encode(std::string(64, 's'));

class ModuleServicesTest : public ::testing::Test {
 protected:
  // Neither of the two levels is made here, so a test can see which folders `initialize` creates
  // by itself.
  stdfs::path app_data() const { return folder_.path() / "fresh/vorlane"; }
  vorlane_testing::TestFolder folder_;
};

// A build without trust material: the capabilities alone, and the module
// root is neither made nor checked.
TEST_F(ModuleServicesTest, WithoutTrustMaterialOnlyTheCapabilities) {
  auto services = initialize(app_data(), app_data() / "profile", TrustMaterial{});
  ASSERT_TRUE(services) << services.error();
  EXPECT_EQ(services->manager, nullptr);
  EXPECT_EQ(services->capabilities.target, config::kTargetTriple);
  EXPECT_EQ(services->capabilities.core_version.major, 0u);
  EXPECT_EQ(services->capabilities.core_version.minor, 4u);
  EXPECT_EQ(services->capabilities.core_version.patch, 20u);
  EXPECT_TRUE(stdfs::is_directory(app_data())) << "the profile's parent is created";
  EXPECT_FALSE(stdfs::exists(app_data() / "profile")) << "the profile need not exist";
  EXPECT_FALSE(stdfs::exists(app_data() / "modules"));
}

TEST_F(ModuleServicesTest, MalformedMaterialIsReportedNotIgnored) {
  struct Row {
    const char* name;
    TrustMaterial material;
    const char* code;
    const char* message;
  };
  const char* invalid = "Некорректная конфигурация доверия";
  // Encodes to 44 characters, just as 32 bytes do, so only a check of the decoded length can tell
  // the two apart.
  const std::string key31 = base64_encode(std::string(31, 'k'));
  const std::string test_root = vorlane_modules_testing::root_key().public_key_base64();
  // The rows also pin the order of the checks. Those with a bad document or signature text use
  // `kKey32`, which is no public key either, yet must report the encoding: decoding comes before
  // the key is parsed. The signature is verified last, so the final row needs a real public key to
  // get that far.
  const Row rows[] = {
      {"key not Base64", {"not base64!", kDocument, kSignature}, "module_trust_invalid", invalid},
      {"key of 3 bytes",
       {"a2tr", "", ""},
       "module_trust_invalid",
       "Root key должен иметь 32 bytes"},
      {"key of 31 bytes",
       {key31, kDocument, kSignature},
       "module_trust_invalid",
       "Root key должен иметь 32 bytes"},
      {"only a document",
       {"", kDocument, kSignature},
       "module_trust_invalid",
       "Root key должен иметь 32 bytes"},
      {"document with blanks",
       {kKey32, " " + kDocument, kSignature},
       "module_trust_invalid",
       invalid},
      {"signature with URL letters", {kKey32, kDocument, "ab-_"}, "module_trust_invalid", invalid},
      {"signature missing its pad",
       {kKey32, kDocument, kSignature.substr(0, kSignature.size() - 1)},
       "module_trust_invalid",
       invalid},
      // Well-formed Base64 that is no trust material.
      {"32 bytes that are no public key",
       {kKey32, kDocument, kSignature},
       "invalid_public_key",
       "Некорректный публичный ключ"},
      {"a document the root key did not sign",
       {test_root, kDocument, kSignature},
       "trust_signature_invalid",
       "Подпись доверия не подтверждена"},
  };
  for (const Row& row : rows) {
    auto services = initialize(app_data(), app_data() / "profile", row.material);
    ASSERT_FALSE(services) << row.name;
    EXPECT_EQ(services.error().code, row.code) << row.name;
    EXPECT_EQ(services.error().message, row.message) << row.name;
  }
}

// Material of the test root key, as another build would carry.
struct OtherBuildMaterial {
  // Encodes and signs the same `text`. The two must stay byte for byte alike, or the signature no
  // longer fits the document.
  OtherBuildMaterial() {
    namespace keys = vorlane_modules_testing;
    root_key = keys::root_key().public_key_base64();
    const auto text =
        keys::document_text({1, {{"release", keys::release_entry(keys::release_key())}}, {}, {}});
    document = base64_encode(text);
    signature = base64_encode(keys::sign_document(text).signature);
  }
  [[nodiscard]] TrustMaterial material() const { return {root_key, document, signature}; }

  std::string root_key;
  std::string document;
  std::string signature;
};

TEST_F(ModuleServicesTest, TheBuiltInTrustOpensTheModuleManager) {
  // The unqualified calls below reach this namespace's own function, which must hand on the three
  // values unchanged.
  const auto& configured = vorlane_modules::trust::built_in_trust();
  EXPECT_EQ(built_in_trust().root_key, configured.root_key);
  EXPECT_EQ(built_in_trust().document, configured.document);
  EXPECT_EQ(built_in_trust().signature, configured.signature);

  auto services = initialize(app_data(), app_data() / "profile");
  ASSERT_TRUE(services) << services.error();
  ASSERT_NE(services->manager, nullptr);
  EXPECT_EQ(services->manager->store().root(), stdfs::canonical(app_data() / "modules"));
  EXPECT_TRUE(stdfs::exists(app_data() / "modules/manager.lock"));
  EXPECT_EQ(services->manager->capabilities(), services->capabilities);
  // `services` is still in scope and its manager keeps the root locked, so this refusal depends on
  // the first result living until here.
  auto second = initialize(app_data(), app_data() / "profile");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "module_registry_in_use");
}

// A module root made by a build with other keys cannot be used, and the
// user learns which folder it is and what to do.
TEST_F(ModuleServicesTest, ARootOfOtherKeysStopsTheStartUpNamingTheRoot) {
  const OtherBuildMaterial other;
  // The result is a temporary that ends with this statement and gives the root up. Kept in a
  // variable, it would still hold the root during the next call, which is meant to fail over the
  // keys and not over the lock.
  ASSERT_TRUE(initialize(app_data(), app_data() / "profile", other.material()));
  auto refused = initialize(app_data(), app_data() / "profile");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "trust_signature_invalid");
  const auto root = stdfs::canonical(app_data() / "modules").string();
  EXPECT_NE(refused.error().message.find(root), std::string::npos) << refused.error().message;
  EXPECT_NE(refused.error().message.find("перенесите эту папку"), std::string::npos);
}

TEST_F(ModuleServicesTest, AProfileWithoutParentOrNameIsRefused) {
  // "/" has no file name, "profile" has no parent path, and "/a/.." ends in "..", which names no
  // folder of its own.
  for (const char* profile : {"/", "profile", "/a/.."}) {
    auto services = initialize(app_data(), profile);
    ASSERT_FALSE(services) << profile;
    EXPECT_EQ(services.error().code, "invalid_profile") << profile;
    EXPECT_EQ(services.error().message, "Некорректный профиль") << profile;
  }
}

TEST_F(ModuleServicesTest, TheModuleRootStandsApartFromTheProfile) {
  const stdfs::path data = app_data();
  stdfs::create_directories(data / "profile");
  // `canonical` needs an existing path, so the folders are made first. The result has its links
  // resolved and can be compared with a resolved module root.
  const stdfs::path profile = stdfs::canonical(data) / "profile";
  auto root = prepare_module_root(data, profile);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, stdfs::canonical(data / "modules"));

  struct Row {
    const char* name;
    stdfs::path profile;
  };
  // `remove` takes a folder only while it is empty, so this relies on `prepare_module_root`
  // putting nothing inside. The link may be made before its target; the target follows so that the
  // root can be resolved.
  stdfs::remove(data / "modules");
  stdfs::create_directory_symlink(profile / "inner", data / "modules");
  stdfs::create_directories(profile / "inner");
  // The root now resolves to `profile/inner`. The rows place the profile above it, below it and
  // exactly on it; "p" is appended after `canonical` because that folder does not exist.
  for (const Row& row :
       {Row{"a link into the profile", profile},
        Row{"the profile inside the root", stdfs::canonical(profile / "inner") / "p"},
        Row{"the same folder", stdfs::canonical(profile / "inner")}}) {
    auto refused = prepare_module_root(data, row.profile);
    ASSERT_FALSE(refused) << row.name;
    EXPECT_EQ(refused.error().code, "module_root_invalid") << row.name;
    EXPECT_EQ(refused.error().message, "Module root должен быть отдельно от профиля") << row.name;
  }
}

}  // namespace
}  // namespace vorlane_desktop::modules
