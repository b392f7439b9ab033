/*
 * Feeds three error codes to report_startup_failure through an in-memory framework and checks the
 * printed line, the exit status and the number of dialogs for each.
 */
#include "vorlane_desktop/shell/startup_failure.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "memory_framework.hpp"

namespace {

using vorlane_desktop::testing::MemoryFramework;

struct FailureCase {
  const char* code;
  bool dialog;
};

TEST(StartupFailure, PrintsTheTextExitsWithOneAndShowsADialogOnlyForTheWorkingFolder) {
  // The third code is the first with a suffix added, so an implementation that compared only the
  // beginning of the code would show a dialog there and fail the count.
  const FailureCase cases[] = {
      {"working_folder_unavailable", true},
      {"profile_in_use", false},
      {"working_folder_unavailable_soon", false},
  };
  for (const auto& c : cases) {
    MemoryFramework framework("/nowhere");
    std::ostringstream err;
    vorlane_model::error::AppError error(c.code, "Папка недоступна.");
    vorlane_desktop::shell::report_startup_failure(framework, error, err);
    EXPECT_EQ(err.str(),
              std::string("Не удалось открыть Vorlane: ") + c.code + ": Папка недоступна.\n")
        << c.code;
    EXPECT_EQ(framework.exit_status(), 1) << c.code;
    auto messages = framework.messages();
    ASSERT_EQ(messages.size(), c.dialog ? 1u : 0u) << c.code;
    // Without a dialog the list is empty, and messages[0] below would read past its end.
    if (!c.dialog) continue;
    EXPECT_EQ(messages[0].level, vorlane_desktop::app::MessageLevel::error);
    EXPECT_EQ(messages[0].title, "Vorlane");
    EXPECT_EQ(messages[0].text, "Папка недоступна.");
  }
}

}  // namespace
