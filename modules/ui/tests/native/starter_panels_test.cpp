/*
 * Checks the built starter packages in VORLANE_STARTER_FOLDER by running each through package
 * verification and comparing its manifest with a table row. A row carries what differs between
 * packages; version, kind, target, entrypoint and file list are the same for both and stand in the
 * test body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_modules/package/verify_package.hpp"
#include "vorlane_modules_testing/starter_package.hpp"

namespace {

using vorlane_module_contracts::manifest::ModuleFile;
using vorlane_module_contracts::manifest::ModuleKind;

struct Starter {
  std::string file;
  std::string module_id;
  std::string capability;
  std::vector<std::string> permissions;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const Starter& starter, std::ostream* out) {
  *out << starter.file;
}

class StarterPanelTest : public ::testing::TestWithParam<Starter> {};

TEST_P(StarterPanelTest, VerifiesUnderTheProgramsTrustAsOneScriptAndOneSheet) {
  const Starter& starter = GetParam();
  auto capabilities =
      vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.0.0", "x86_64-linux-gnu");
  // Has to hold before the value is dereferenced for verify_package.
  ASSERT_TRUE(capabilities) << capabilities.error();
  const auto path = std::filesystem::path(VORLANE_STARTER_FOLDER) / starter.file;
  auto verified = vorlane_modules::package::verify_package(
      path, vorlane_modules_testing::program_trust(), *capabilities);
  ASSERT_TRUE(verified) << verified.error();

  const auto& manifest = verified->manifest;
  EXPECT_EQ(manifest.module_id.str(), starter.module_id);
  EXPECT_EQ(manifest.version.text(), "1.0.0");
  EXPECT_EQ(manifest.kind, ModuleKind::ui);
  EXPECT_EQ(manifest.target, "any");
  EXPECT_EQ(manifest.provides, std::vector<std::string>{starter.capability});
  // Compared in order, unlike the files below, so a row must list permissions as the manifest
  // does.
  EXPECT_EQ(manifest.permissions, starter.permissions);
  EXPECT_EQ(manifest.entrypoint, "payload/panel.js");
  std::vector<std::string> files;
  for (const ModuleFile& file : manifest.files) {
    files.push_back(file.path);
    // Applies to the entrypoint too: a panel is a script and carries no executable flag.
    EXPECT_FALSE(file.executable) << file.path;
  }
  // Sorting makes the check independent of the manifest's order; "panel.css" then comes before
  // "panel.js".
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"payload/panel.css", "payload/panel.js"}));
}

INSTANTIATE_TEST_SUITE_P(Starters, StarterPanelTest,
                         ::testing::Values(Starter{"reader.vlmod",
                                                   "ru.brindlow.reader",
                                                   "panel.reader",
                                                   {"library.read", "library.write", "article.read",
                                                    "jobs.read", "jobs.import", "source.select",
                                                    "export.run"}},
                                           Starter{"converter.vlmod",
                                                   "ru.brindlow.converter",
                                                   "panel.converter",
                                                   {"source.select", "export.run"}}),
                         [](const ::testing::TestParamInfo<Starter>& info) {
                           // Test names may not contain a dot, so the name is cut at the first
                           // one: "reader.vlmod" becomes "reader". Two rows with the same stem
                           // would clash.
                           return info.param.file.substr(0, info.param.file.find('.'));
                         });

}  // namespace
