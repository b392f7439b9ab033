#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"

namespace vorlane_desktop::testing {

// The desktop layer with its file dialog answered by the test: WebDriver
// cannot reach a native dialog, so the files "picked" are the lines of the
// environment's VORLANE_TEST_PICKED_FILES (none: the user cancelled).
// Everything else goes to the desktop layer unchanged.
class PickingFramework final : public app::Framework {
 public:
  explicit PickingFramework(app::Framework& desktop) : desktop_(desktop) {}

  vorlane_model::error::Result<std::filesystem::path> app_data_folder() const override {
    return desktop_.app_data_folder();
  }
  vorlane_model::error::Result<std::filesystem::path> resource_folder() const override {
    return desktop_.resource_folder();
  }
  void emit(std::string_view event, std::string payload_json) override {
    desktop_.emit(event, std::move(payload_json));
  }
  std::vector<std::filesystem::path> pick_files(std::string_view,
                                                const std::vector<app::FileFilter>&) override {
    std::vector<std::filesystem::path> picked;
    const char* listed = std::getenv("VORLANE_TEST_PICKED_FILES");
    if (listed == nullptr) return picked;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) picked.emplace_back(line);
    return picked;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    return desktop_.pick_folder(title);
  }
  std::optional<std::filesystem::path> pick_folder_from(
      std::string_view title, const std::filesystem::path& start) override {
    return desktop_.pick_folder_from(title, start);
  }
  void show_message(app::MessageLevel level, std::string_view title,
                    std::string_view text) override {
    desktop_.show_message(level, title, text);
  }
  void request_exit(int status) override { desktop_.request_exit(status); }
  void request_restart() override { desktop_.request_restart(); }

 private:
  app::Framework& desktop_;
};

}  // namespace vorlane_desktop::testing
