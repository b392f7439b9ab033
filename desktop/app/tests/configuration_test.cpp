/*
 * Holds the command bodies and the built-in configuration to the dispatch table kCommands. Both
 * tests walk that table, so a command added there is checked for its body, run mode and window
 * grant without an edit here. The main window's values are compared with literals.
 */
#include "vorlane_desktop/shell/configuration.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "vorlane_desktop/dispatch/command_table.hpp"

namespace {

using vorlane_desktop::shell::built_in_configuration;
using vorlane_desktop::shell::command_bodies;

// A name of the table without a body would answer the wiring fault's
// internal error; a body under a name the table lacks could never be called.
TEST(CommandBodies, EveryCommandOfTheTableHasItsBodyInItsRunMode) {
  const auto bodies = command_bodies();
  // With distinct names, equal counts plus a successful lookup of each table name leave no surplus
  // body.
  EXPECT_EQ(bodies.size(), vorlane_desktop::dispatch::kCommands.size());
  for (const auto& command : vorlane_desktop::dispatch::kCommands) {
    const auto* body = bodies.find(command.name);
    ASSERT_NE(body, nullptr) << command.name;
    const bool runs_inline = command.runs == vorlane_desktop::dispatch::RunMode::inline_reply;
    // Comparing two booleans fails both ways: an inline command without an InlineBody, and an
    // InlineBody under a command that runs otherwise.
    EXPECT_EQ(std::holds_alternative<vorlane_desktop::dispatch::InlineBody>(*body), runs_inline)
        << command.name;
  }
}

TEST(Configuration, TheMainWindowKeepsGtksTitleBarAndThePermissionsFollowTheTable) {
  const auto configuration = built_in_configuration();
  const auto& window = configuration.main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Vorlane QA");
  EXPECT_EQ(window.size.width, 1280);
  EXPECT_EQ(window.size.height, 840);
  ASSERT_TRUE(window.minimum_size);
  EXPECT_EQ(window.minimum_size->width, 800);
  EXPECT_EQ(window.minimum_size->height, 600);
  EXPECT_EQ(window.content_path, "index.html");
  // No title-bar script: on this platform the window is GTK's own.
  EXPECT_TRUE(window.init_scripts.empty());
  auto policy = configuration.served_policy("bm9uY2U=");
  ASSERT_TRUE(policy);
  EXPECT_NE(policy->find("'nonce-bm9uY2U='"), std::string::npos) << *policy;

  for (const auto& command : vorlane_desktop::dispatch::kCommands) {
    // A command granted to a different window must be refused to "main", so the expected answer
    // comes from the table row.
    const bool granted = command.granted_to == vorlane_desktop::dispatch::Window::main;
    EXPECT_EQ(configuration.permitted(command.name, "main"), granted) << command.name;
    EXPECT_FALSE(configuration.permitted(command.name, "other")) << command.name;
  }
  EXPECT_TRUE(configuration.permitted("plugin:event|listen", "main"));
  EXPECT_FALSE(configuration.permitted("no_such_command", "main"));
}

}  // namespace
