#include "vorlane_desktop/modules/module_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::modules {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::encoding::base64_encode;

const std::string kKey32 = base64_encode(std::string(32, 'k'));
const std::string kDocument = base64_encode(std::string(154, 'd'));
const std::string kSignature = base64_encode(std::string(64, 's'));

class ModuleServicesTest : public ::testing::Test {
 protected:
  stdfs::path app_data() const { return folder_.path() / "fresh/vorlane"; }
  vorlane_testing::TestFolder folder_;
};

// This build carries no trust material: the capabilities alone, and the
// module root is neither made nor checked.
TEST_F(ModuleServicesTest, WithoutTrustMaterialOnlyTheCapabilities) {
  EXPECT_FALSE(built_in_trust().present());
  auto services = initialize(app_data(), app_data() / "profile");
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
  const std::string key31 = base64_encode(std::string(31, 'k'));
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
      // Well-formed material, but this build has no module package
      // management to apply it with.
      {"well-formed",
       {kKey32, kDocument, kSignature},
       "module_runtime_unconfigured",
       "Для модулей не настроено доверие сборки"},
  };
  for (const Row& row : rows) {
    auto services = initialize(app_data(), app_data() / "profile", row.material);
    ASSERT_FALSE(services) << row.name;
    EXPECT_EQ(services.error().code, row.code) << row.name;
    EXPECT_EQ(services.error().message, row.message) << row.name;
  }
}

TEST_F(ModuleServicesTest, AProfileWithoutParentOrNameIsRefused) {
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
  const stdfs::path profile = stdfs::canonical(data) / "profile";
  auto root = prepare_module_root(data, profile);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, stdfs::canonical(data / "modules"));

  struct Row {
    const char* name;
    stdfs::path profile;
  };
  stdfs::remove(data / "modules");
  stdfs::create_directory_symlink(profile / "inner", data / "modules");
  stdfs::create_directories(profile / "inner");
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
