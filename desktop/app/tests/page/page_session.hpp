#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::page_tests {

// Which resources the program finds beside itself.
enum class Starters {
  // None: a copy of the program in `<home>/prefix/bin` with no resource
  // folder, so the shell starts without a reader, on the module settings.
  none,
  // The build tree's own: the signed starter modules of this build.
  built,
};

// One private display and driver whose programs share a data folder, so a
// second program started on it finds what the first one stored.
class PageRig {
 public:
  // Empty with the reason when Xvfb or WebKitWebDriver is missing.
  [[nodiscard]] static std::string missing_tool();
  [[nodiscard]] static vorlane_model::error::Result<PageRig> start(
      const std::filesystem::path& home, Starters starters = Starters::none);
  // The same with another build of the program (`Starters::none` only) and
  // more environment ("NAME=value") for the programs it starts.
  [[nodiscard]] static vorlane_model::error::Result<PageRig> start(
      const std::filesystem::path& home, const std::filesystem::path& program,
      std::vector<std::string> environment);
  // A program that lies in an installation of its own, started where it
  // lies (it finds its resources and its installation from its own path),
  // with more environment.
  [[nodiscard]] static vorlane_model::error::Result<PageRig> start_in_place(
      const std::filesystem::path& home, const std::filesystem::path& program,
      std::vector<std::string> environment);

  [[nodiscard]] const vorlane_desktop::testing::WebDriverProcess& driver() const {
    return *driver_;
  }
  [[nodiscard]] const std::filesystem::path& program() const { return program_; }
  // The X display the program is shown on (":N"), for tools that work the
  // same display, such as a clipboard owner.
  [[nodiscard]] const std::string& display_name() const { return display_->name(); }

 private:
  PageRig() = default;
  [[nodiscard]] static vorlane_model::error::Result<PageRig> launch(
      const std::filesystem::path& home, std::filesystem::path program,
      std::vector<std::string> environment);
  std::filesystem::path program_;
  std::optional<vorlane_desktop::testing::XvfbDisplay> display_;
  std::optional<vorlane_desktop::testing::WebDriverProcess> driver_;
};

// The program with its real page, in one WebDriver session.
class PageSession {
 public:
  [[nodiscard]] static vorlane_model::error::Result<PageSession> open(const PageRig& rig);

  // Runs `body` as the body of an async function of `args` and answers
  // what it returns; a thrown error fails the call.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> run(
      const std::string& body,
      const vorlane_model::json::Value& args = vorlane_model::json::Value::array());
  // Polls the expression every 20 ms until it is true; false at the deadline.
  [[nodiscard]] bool wait_for(const std::string& expression, int timeout_ms = 10'000);
  // Waits until the shell has finished its start: the root is there and the
  // reader's first load has settled.
  [[nodiscard]] bool wait_for_shell();
  // Clicks the first element matching `selector`; false when there is none.
  [[nodiscard]] bool click(const std::string& selector);
  [[nodiscard]] std::string text(const std::string& selector);
  // Keeps a picture of the window as the test artefact `name`, once the
  // fonts are in and a frame is drawn.
  [[nodiscard]] vorlane_model::error::Result<void> keep_screenshot(const std::string& name);

  vorlane_desktop::testing::WebDriverSession& driver() { return session_; }

 private:
  explicit PageSession(vorlane_desktop::testing::WebDriverSession session)
      : session_(std::move(session)) {}
  vorlane_desktop::testing::WebDriverSession session_;
};

}  // namespace vorlane_desktop::page_tests
