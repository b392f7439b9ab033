/*
 * Holds the desktop configuration to its expected values: identity and window, page origins, the
 * content security policy, the build target and the permission tables. The permission tests tie
 * three views together, namely the application command list, the manifest with its capability, and
 * the grants that are checked at run time. Numbers and strings are written out in full, so a
 * change in the configuration has to be repeated here on purpose.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <set>
#include <string>

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_desktop/config/permissions.hpp"
#include "vorlane_desktop/dispatch/command_table.hpp"

namespace vorlane_desktop::config {
namespace {

TEST(AppConfigTest, IdentityAndTheOneWindow) {
  EXPECT_EQ(kProductName, "Vorlane QA");
  EXPECT_EQ(kVersion, "0.4.20");
  EXPECT_EQ(kIdentifier, "ru.brindlow.vorlane.qa");
  EXPECT_EQ(kMainWindow.label, "main");
  EXPECT_EQ(kMainWindow.page, "index.html");
  EXPECT_EQ(kMainWindow.title, "Vorlane QA");
  EXPECT_EQ(kMainWindow.size, (WindowSize{1280, 840}));
  EXPECT_EQ(kMainWindow.minimum_size, (WindowSize{800, 600}));
  EXPECT_FALSE(kMainWindow.created_at_start);
  EXPECT_EQ(kPageBuildFolder, "../dist");
}

// This build is configured without the development server (the default).
TEST(AppConfigTest, AReleaseBuildNeitherLoadsFromNorAdmitsTheDevelopmentServer) {
  // ASSERT stops the test at once in a build with the development server, where the checks below
  // would not hold.
  ASSERT_FALSE(kDevServerBuild);
  EXPECT_EQ(dev_server_url(), std::nullopt);
  EXPECT_TRUE(is_app_origin("vorlane://app"));
  for (const char* origin :
       {"http://127.0.0.1:1420", "vorlane://app/", "vorlane://other", "http://localhost:1420", ""})
    EXPECT_FALSE(is_app_origin(origin)) << origin;
  EXPECT_EQ(updater_public_key(), kUpdaterPublicKey);
}

TEST(AppConfigTest, ThePolicyAsConfigured) {
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; script-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' http://127.0.0.1:*; media-src http://127.0.0.1:*; connect-src ipc:; "
            "frame-src 'self' about:; object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppConfigTest, EachLoadsPolicyNamesOnlyItsOwnNonce) {
  // The two nonces between them use padding and the characters - _ / and +, all of which must pass
  // through unchanged.
  auto first = served_policy("q1W2e3R4t5Y6u7I8o9P0aA==");
  auto second = served_policy("Zx-_9/+b");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first,
            "default-src 'self'; script-src 'self' blob: 'nonce-q1W2e3R4t5Y6u7I8o9P0aA=='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' http://127.0.0.1:*; "
            "media-src http://127.0.0.1:*; connect-src ipc:; frame-src 'self' about:; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
  // The nonce lands at the end of script-src only; style-src follows it without one.
  EXPECT_NE(second->find("script-src 'self' blob: 'nonce-Zx-_9/+b'; style-src 'self' "
                         "'unsafe-inline';"),
            std::string::npos);
  // A piece of the first nonce here would mean that one load's policy carried over into the next.
  EXPECT_EQ(second->find("q1W2"), std::string::npos);
}

TEST(AppConfigTest, ANonceOutsideThePolicyGrammarIsRefused) {
  // Refused are an empty nonce, padding with nothing before it, more than two padding signs, and
  // characters that would end the quoted source or the directive, such as a quote, a space or a
  // semicolon. Letters outside ASCII are refused too.
  for (const char* nonce : {"", "===", "abc===", "ab'; script-src *", "a b", "ab;", "ü"})
    EXPECT_EQ(served_policy(nonce), std::nullopt) << nonce;
  // Only the grammar counts, not whether the text decodes as base64: one character with two
  // padding signs is enough.
  EXPECT_TRUE(served_policy("a=="));
}

// The configured triple is this machine's processor, in the form modules
// name their builds.
TEST(HostInfoTest, TheTargetIsThisBuildsOwn) {
  utsname machine{};
  ASSERT_EQ(::uname(&machine), 0);
  // On a machine that reports x86_64, the expected triple is x86_64-unknown-linux-gnu.
  EXPECT_EQ(kTargetTriple, std::string(machine.machine) + "-unknown-linux-gnu");
}

TEST(PermissionsTest, TheTableAgreesWithTheCommandTable) {
  // Equal sizes close the other direction: the loop shows that every dispatched command is listed,
  // and the size leaves no room for an extra one.
  ASSERT_EQ(kApplicationCommands.size(), dispatch::kCommands.size());
  for (const auto& entry : dispatch::kCommands) {
    auto found = std::find_if(kApplicationCommands.begin(), kApplicationCommands.end(),
                              [&](const ApplicationCommand& c) { return c.name == entry.name; });
    ASSERT_NE(found, kApplicationCommands.end()) << entry.name;
    EXPECT_EQ(found->granted_to_main, entry.granted_to == dispatch::Window::main) << entry.name;
  }
  EXPECT_TRUE(std::is_sorted(kApplicationCommands.begin(), kApplicationCommands.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
}

// Every command key against every window: only "main" gets the 56 and the
// four framework functions; everything else gets the refusal naming it.
TEST(PermissionsTest, EveryNameAgainstEveryWindow) {
  std::vector<std::string> keys;
  for (const auto& c : kApplicationCommands) keys.emplace_back(c.name);
  for (const auto& f : kFrameworkFunctions) keys.emplace_back(f.key);
  // Keys that must stay ungranted: framework functions outside the granted list, an unknown name,
  // an empty one, and near misses in case or spacing.
  for (const char* extra : {"plugin:updater|check", "plugin:window|close", "plugin:app|version",
                            "no_such_command", "", "Host_info", "host_info "})
    keys.emplace_back(extra);
  std::size_t admitted = 0;
  for (const auto& key : keys) {
    // The expectation comes from the resolved grants themselves, so the loop alone shows only that
    // the check agrees with them. The total after the loop fixes how many there are.
    const auto granted = resolved_grants().contains(key);
    admitted += granted;
    for (const char* window : {"main", "Main", "main2", "other", ""}) {
      const auto refusal = check_permission(window, key);
      if (granted && std::string_view(window) == "main") {
        EXPECT_EQ(refusal, std::nullopt) << key;
        continue;
      }
      // The refusal names the command but not the window, and reads the same whether the command
      // is unknown, ungranted or called from the wrong window.
      EXPECT_EQ(refusal, "Command " + key + " not allowed by ACL") << key << " @" << window;
    }
  }
  // 56 application commands and 4 framework functions; one of the extra keys slipping in would
  // make it 61.
  EXPECT_EQ(admitted, 60u);
  EXPECT_EQ(check_permission("main", "validation_source"),
            "Command validation_source not allowed by ACL");
}

TEST(PermissionsTest, ManifestCapabilityAndResolvedGrants) {
  const auto manifest = permission_manifest();
  // Each of the 63 commands has an allow and a deny entry, which makes 126. In sorted order the
  // allow entries take positions 0 to 62 and the deny entries 63 to 125, which is why the checks
  // below look at both sides of that border.
  ASSERT_EQ(manifest.size(), 126u);
  EXPECT_TRUE(std::is_sorted(manifest.begin(), manifest.end(), [](const auto& a, const auto& b) {
    return a.identifier < b.identifier;
  }));
  EXPECT_EQ(manifest.front(), (Permission{"allow-cancel-core-update", {"cancel_core_update"}, {}}));
  EXPECT_EQ(manifest[62], (Permission{"allow-working-folder", {"working_folder"}, {}}));
  EXPECT_EQ(manifest[63], (Permission{"deny-cancel-core-update", {}, {"cancel_core_update"}}));
  EXPECT_EQ(manifest.back(), (Permission{"deny-working-folder", {}, {"working_folder"}}));

  const auto capability = main_capability();
  EXPECT_EQ(capability.identifier, "main");
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.local_only);
  // The same 60 as the admitted keys above, here as permission names: 56 for commands and 4 for
  // the framework.
  ASSERT_EQ(capability.permissions.size(), 60u);
  const std::set<std::string> listed(capability.permissions.begin(), capability.permissions.end());
  for (const char* p : {"allow-host-info", "allow-module-call", "core:event:allow-listen",
                        "core:event:allow-unlisten", "core:window:allow-internal-toggle-maximize",
                        "core:window:allow-start-dragging"})
    EXPECT_TRUE(listed.contains(p)) << p;
  // The manifest describes this permission, but the capability leaves it out, and that is what
  // keeps the command refused.
  EXPECT_FALSE(listed.contains("allow-validation-source"));

  const auto& grants = resolved_grants();
  ASSERT_EQ(grants.size(), 60u);
  for (const auto& [key, grant] : grants) EXPECT_EQ(grant, (Grant{"main", true})) << key;
  EXPECT_EQ(grants.begin()->first, "cancel_core_update");
  EXPECT_TRUE(grants.contains("plugin:window|start_dragging"));
}

}  // namespace
}  // namespace vorlane_desktop::config
