/*
 * Checks what a ModuleAssetServer accepts at registration and what payload() then returns, without
 * sending any HTTP request. Each test gets a fresh server and temporary folder; install() writes
 * the files, builds the matching manifest and registers both, and the session_id it yields is the
 * key for payload(). Refusals are compared by code and by exact message, so changing either text
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_asset_fixture.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using testing::AssetFile;

class ModuleAssetPayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ModuleAssetServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }

  // Each call writes to its own folder, named 0, 1, 2 and so on, so several installs in one test
  // do not overwrite each other. ChangedOrNonTextScriptIsRefused depends on the first one being
  // "0".
  vorlane_model::error::Result<Registration> install(const std::vector<AssetFile>& files,
                                                     const std::string& origin = testing::kOrigin) {
    const auto root = folder_.path() / std::to_string(count_++);
    testing::write_files(root, files);
    const auto manifest = testing::manifest_for(files);
    return server_->register_installed(testing::lease_for(manifest, root), manifest, origin);
  }

  // Declared before server_, so the server is destroyed first and its files are removed after it.
  vorlane_testing::TestFolder folder_;
  std::unique_ptr<ModuleAssetServer> server_;
  int count_ = 0;
};

// Takes any result type, since registrations and payloads fail in the same shape. The assertion
// keeps error() from being read on a success; it leaves only this function, and the calling test
// goes on.
void expect_error(const auto& result, const std::string& code, const std::string& message,
                  const std::string& context) {
  ASSERT_FALSE(result) << context;
  EXPECT_EQ(result.error().code, code) << context;
  EXPECT_EQ(result.error().message, message) << context;
}

TEST_F(ModuleAssetPayloadTest, OriginsOtherThanAnExplicitLoopbackPortAreRefused) {
  const std::vector<AssetFile> files = {{"payload/panel.js", "x"}};
  // The accepted form goes first with the same files, so the refusals below can only be due to the
  // origin.
  EXPECT_TRUE(install(files, "http://127.0.0.1:41234/"));
  // Each entry departs from the accepted form in its own way: no port, http's default port 80,
  // another scheme, a path, a query, a fragment, a host name, user info, the IPv6 loopback, and no
  // URL at all.
  for (const std::string origin :
       {"http://127.0.0.1/", "http://127.0.0.1:80/", "https://127.0.0.1:41234/",
        "http://127.0.0.1:41234/x", "http://127.0.0.1:41234/?q", "http://127.0.0.1:41234/#f",
        "http://localhost:41234/", "http://u:p@127.0.0.1:41234/", "http://[::1]:41234/",
        "not a url"}) {
    expect_error(install(files, origin), "module_asset_invalid", "Некорректный UI asset или origin",
                 origin);
  }
}

TEST_F(ModuleAssetPayloadTest, ManifestsOutsideTheUiProfileAreRefused) {
  struct Case {
    std::string name;
    std::vector<AssetFile> files;
    std::string entrypoint = "payload/panel.js";
    std::string kind = "ui";
  };
  const AssetFile js{"payload/panel.js", "x"};
  // Each row breaks one rule and keeps the defaults for the rest. "entry not listed" does have a
  // single script, but the entrypoint stays payload/panel.js, which is not among its files.
  const std::vector<Case> cases = {
      {"two scripts", {js, {"payload/b.js", "y"}}},
      {"an ES module", {js, {"payload/m.mjs", "y"}}},
      {"an executable", {js, {"payload/tool", "y", true}}},
      {"entry not listed", {{"payload/other.js", "x"}}},
      {"two style sheets", {js, {"a.css", "a"}, {"b.css", "b"}}},
      {"entry not a script", {js, {"payload/panel.txt", "t"}}, "payload/panel.txt"},
      {"a worker", {js}, "payload/panel.js", "worker"},
  };
  for (const auto& c : cases) {
    const auto root = folder_.path() / c.name;
    testing::write_files(root, c.files);
    const auto manifest = testing::manifest_for(c.files, c.entrypoint, c.kind);
    expect_error(server_->register_staged(testing::staged_for(manifest, root), testing::kOrigin),
                 "module_ui_profile_invalid", "UI v1 требует один IIFE JS и не более одного CSS",
                 c.name);
  }
}

TEST_F(ModuleAssetPayloadTest, InstalledManifestMustBeTheLeasedVersion) {
  const std::vector<AssetFile> files = {{"payload/panel.js", "x"}};
  const auto root = folder_.path() / "leased";
  testing::write_files(root, files);
  const auto manifest = testing::manifest_for(files);
  // The hash is the lease's own, so only id, version and target can differ.
  auto other_version = testing::lease_for(manifest, root);
  // The manifest says 1.4.0, so this lease differs from it in the version alone.
  other_version.module_ref.version = *vorlane_module_contracts::semver::Version::parse("1.4.1");
  auto other_target = testing::lease_for(manifest, root);
  // The manifest's target is "any"; even a concrete platform does not count as a match.
  other_target.module_ref.target = "linux-x86_64";
  for (const auto& wrong : {other_version, other_target}) {
    expect_error(server_->register_installed(wrong, manifest, testing::kOrigin),
                 "module_asset_invalid", "Некорректный UI asset или origin",
                 wrong.module_ref.target);
  }
}

TEST_F(ModuleAssetPayloadTest, ScriptAndStyleAsTextAndTheirJson) {
  auto with_css = install({{"payload/panel.js", "(()=>{})();"}, {"payload/p.css", "b{}"}});
  ASSERT_TRUE(with_css) << with_css.error();
  auto payload = server_->payload(with_css->session_id);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(vorlane_model::json::to_compact(*payload),
            R"({"javascript":"(()=>{})();","css":"b{}"})");
  // The image is neither script nor style, so it does not show up in the payload, and the missing
  // style sheet becomes a JSON null and not an empty string.
  auto without = install({{"payload/panel.js", "1"}, {"payload/a.png", "p"}});
  ASSERT_TRUE(without);
  payload = server_->payload(without->session_id);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(vorlane_model::json::to_compact(*payload), R"({"javascript":"1","css":null})");
  expect_error(server_->payload("00000000-0000-4000-8000-000000000000"), "module_asset_invalid",
               "Некорректный UI asset или origin", "unknown session");
}

TEST_F(ModuleAssetPayloadTest, ChangedOrNonTextScriptIsRefused) {
  const std::vector<AssetFile> files = {{"payload/panel.js", "good();"}};
  auto changed = install(files);
  ASSERT_TRUE(changed);
  // Both scripts are 7 bytes long, so the size still fits the manifest and only the hash gives the
  // change away. It happens after registration, so payload() has to check the bytes as they are
  // when it is called.
  testing::write_file(folder_.path() / "0/payload/panel.js", "evil();");
  expect_error(server_->payload(changed->session_id), "module_asset_invalid",
               "Некорректный UI asset или origin", "changed byte");
  // The byte 0xFF cannot occur in UTF-8. The manifest was made from these same bytes, so size and
  // hash agree and the encoding is the only ground for refusal.
  auto binary = install({{"payload/panel.js", "\xff\xfe"}});
  ASSERT_TRUE(binary);
  expect_error(server_->payload(binary->session_id), "module_asset_invalid",
               "Некорректный UI asset или origin", "not UTF-8");
}

TEST_F(ModuleAssetPayloadTest, ScriptLimitIs32MiBAndStyleLimit8MiB) {
  struct Case {
    std::size_t script;
    std::size_t style;
    bool read;
  };
  // Exactly 33554432 script bytes with 8388608 style bytes pass; one byte more in either is
  // refused. The other file is then a single byte, so only one limit is tested at a time.
  const Case cases[] = {
      {32u << 20, 8u << 20, true}, {(32u << 20) + 1, 1, false}, {1, (8u << 20) + 1, false}};
  for (const auto& c : cases) {
    auto registered = install({{"payload/panel.js", std::string(c.script, 'j')},
                               {"payload/panel.css", std::string(c.style, 'c')}});
    // Registration succeeds even for the oversized files: the limits apply when payload() is
    // called.
    ASSERT_TRUE(registered) << registered.error();
    auto payload = server_->payload(registered->session_id);
    const std::string context = std::to_string(c.script) + "/" + std::to_string(c.style);
    if (!c.read) {
      expect_error(payload, "module_asset_invalid", "Некорректный UI asset или origin", context);
      continue;
    }
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->javascript.size(), c.script);
    EXPECT_EQ(payload->css->size(), c.style);
  }
}

}  // namespace
}  // namespace vorlane_desktop::module_assets
