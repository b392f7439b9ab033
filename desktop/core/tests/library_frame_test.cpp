/*
 * Checks how opening a library call weighs a wrong API version against a closed slot. One test
 * drives open_library_call with hand-picked combinations over a fake service; the other takes the
 * check that version_check_of gives for real command names and confirms which error wins when both
 * conditions fail.
 */
#include "vorlane_desktop/commands/library_frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "vorlane_desktop/dispatch/command_table.hpp"

namespace {

using vorlane_desktop::commands::open_library_call;
using vorlane_desktop::commands::version_check_of;
using vorlane_desktop::commands::VersionCheck;
using vorlane_desktop::service_slot::ServiceSlot;

// Stands in for the real service: the frame hands it on without using its content, so any type
// will do.
struct FakeService {
  int id = 3;
};

// "ok" or the error code of opening a call.
std::string open(std::uint32_t version, VersionCheck check, bool slot_open) {
  // The slot always starts with a live service and is closed afterwards if asked, so the closed
  // case is a slot that was shut and not one never filled.
  ServiceSlot<std::shared_ptr<FakeService>> slot(std::make_shared<FakeService>());
  if (!slot_open) slot.close();
  auto service = open_library_call(version, check, slot);
  return service ? "ok" : service.error().code;
}

TEST(LibraryFrameTest, VersionAndSlotAreJudgedInTheCommandsOrder) {
  struct Row {
    std::uint32_t version;
    VersionCheck check;
    bool slot_open;
    const char* expected;
  };
  // The deciding rows have version 2 and a closed slot: before_slot reports the version,
  // by_service reports the closed profile.
  const Row rows[] = {
      {1, VersionCheck::before_slot, true, "ok"},
      {0, VersionCheck::before_slot, true, "unsupported_api_version"},
      {2, VersionCheck::before_slot, false, "unsupported_api_version"},
      {1, VersionCheck::before_slot, false, "core_profile_closed"},
      // The service tests the version later, so the frame lets it through.
      {2, VersionCheck::by_service, true, "ok"},
      {2, VersionCheck::by_service, false, "core_profile_closed"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(open(row.version, row.check, row.slot_open), row.expected)
        << row.version << " " << row.slot_open;
  }
}

TEST(LibraryFrameTest, OnlyTheServiceCheckedCommandsAnswerClosedFirst) {
  const std::string_view library[] = {"host_info",
                                      "open_external",
                                      "cleanup",
                                      "cleanup_size",
                                      "rebuild_search",
                                      "resolve_link",
                                      "release_article",
                                      "open_entry",
                                      "cancel_search",
                                      "search_entries",
                                      "save_group",
                                      "list_groups",
                                      "list_dictionaries",
                                      "clear_job_artifacts",
                                      "retry_job",
                                      "list_jobs",
                                      "get_job",
                                      "cancel_job",
                                      "start_import",
                                      "select_import_sources",
                                      "move_working_folder"};
  std::size_t by_service = 0;
  for (auto name : library) {
    // Guards against a misspelt or renamed command, whose check would otherwise be judged for a
    // name that no table holds.
    ASSERT_NE(vorlane_desktop::dispatch::find_command(name), nullptr) << name;
    const auto check = version_check_of(name);
    if (check == VersionCheck::by_service) ++by_service;
    const std::string expected =
        check == VersionCheck::by_service ? "core_profile_closed" : "unsupported_api_version";
    // Both conditions fail here, so the code returned reveals the order.
    EXPECT_EQ(open(2, check, false), expected) << name;
  }
  // Pins the number of commands that leave the version to their service; moving one to the other
  // order must be reflected here.
  EXPECT_EQ(by_service, 5U);
}

}  // namespace
