/*
 * Pins the command table to exact numbers: its size, who may call each command, how it runs and
 * which owner supplies its body. It then checks that lookup finds every listed name and rejects
 * near misses. Adding, removing or regranting a command means changing these numbers together with
 * the table.
 */
#include "vorlane_desktop/dispatch/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace vorlane_desktop::dispatch;

std::size_t count_if(auto predicate) {
  return static_cast<std::size_t>(std::count_if(kCommands.begin(), kCommands.end(), predicate));
}

TEST(CommandTableTest, MainWindowGetsFiftySixAndTheValidationHooksNone) {
  EXPECT_EQ(kCommands.size(), 63U);
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.granted_to == Window::main; }), 56U);
  // 63 commands less the 56 for main leaves 7, so the seven hooks below account for every
  // remaining entry.
  std::set<std::string_view> ungranted;
  for (const auto& c : kCommands) {
    if (c.granted_to == Window::none) ungranted.insert(c.name);
  }
  const std::set<std::string_view> hooks = {
      "validation_probe_module", "validation_rollback_modules", "validation_finish",
      "validation_source",       "validation_module_package",   "validation_core_files",
      "validation_core_plan"};
  EXPECT_EQ(ungranted, hooks);
  for (const auto& c : kCommands) {
    // Works in both directions: a validation command granted to a window fails, and so does any
    // other command left without one.
    EXPECT_EQ(c.name.starts_with("validation_"), c.granted_to == Window::none) << c.name;
  }
}

TEST(CommandTableTest, RunModesAndOwners) {
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.runs == RunMode::inline_reply; }), 1U);
  EXPECT_EQ(find_command("working_folder")->runs, RunMode::inline_reply);
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.runs == RunMode::task_and_pool; }), 32U);
  // The four owner counts add up to the whole table: 26 + 15 + 11 + 11 = 63. A command given to a
  // new owner would break one of them.
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.owner == BodyOwner::desktop; }), 26U);
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.owner == BodyOwner::module_ui_host; }),
            15U);
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.owner == BodyOwner::module_operations; }),
            11U);
  EXPECT_EQ(count_if([](const CommandEntry& c) { return c.owner == BodyOwner::core_update; }), 11U);
  struct Row {
    std::string_view name;
    RunMode runs;
  };
  for (const Row& row :
       {Row{"search_entries", RunMode::task_and_pool}, Row{"cancel_search", RunMode::task},
        Row{"host_info", RunMode::task}, Row{"choose_working_folder", RunMode::task},
        Row{"core_update_status", RunMode::task_and_pool}}) {
    EXPECT_EQ(find_command(row.name)->runs, row.runs) << row.name;
  }
}

TEST(CommandTableTest, EveryNameIsFoundAsItselfOnly) {
  std::size_t shortest = 100, longest = 0;
  for (const auto& c : kCommands) {
    // Compares addresses, not just names, so two entries sharing a name would fail: the lookup can
    // return only one of them.
    EXPECT_EQ(find_command(c.name), &c) << c.name;
    shortest = std::min(shortest, c.name.size());
    longest = std::max(longest, c.name.size());
  }
  // Both limits must be exact. One that is too tight would shut out a real name, and one that is
  // too loose fails here as well.
  EXPECT_EQ(shortest, kShortestName);
  EXPECT_EQ(longest, kLongestName);
}

TEST(CommandTableTest, NearMissesAreUnknown) {
  for (std::string_view name :
       {"", "Cleanup", "cleanup ", " cleanup", "get_jo", "GET_JOB", "validation_rollback_modules_",
        "host-info", "cleanu", "search_entrie", "working_folder\n", "list_jobz"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  // A name with a NUL byte inside is compared byte for byte, not as C text.
  EXPECT_EQ(find_command(std::string_view("cleanup\0x", 9)), nullptr);
}

}  // namespace
