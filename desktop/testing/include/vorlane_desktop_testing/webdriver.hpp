#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_desktop_testing/child_process.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::testing {

// WebKitWebDriver on a free loopback port, started on `display`, ready for
// sessions when `start` returns; killed with what it started when dropped.
class WebDriverProcess {
 public:
  [[nodiscard]] static vorlane_model::error::Result<WebDriverProcess> start(
      const std::string& display, const std::vector<std::string>& extra_environment = {});
  [[nodiscard]] const std::string& base_url() const { return base_url_; }
  // The driver's process; the programs of its sessions are its children.
  [[nodiscard]] pid_t pid() const { return process_.pid(); }

 private:
  WebDriverProcess(ChildProcess process, std::string base_url)
      : process_(std::move(process)), base_url_(std::move(base_url)) {}
  ChildProcess process_;
  std::string base_url_;
};

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A W3C WebDriver session on the real program: WebKitWebDriver starts
// `binary` with "--automation" and `arguments`, and drives its
// window. The session is deleted when the client is dropped.
//
// Scripts run in the page's top frame; `execute_async` scripts end by
// calling their last argument with the result.
class WebDriverSession {
 public:
  [[nodiscard]] static vorlane_model::error::Result<WebDriverSession> open(
      const WebDriverProcess& driver, const std::filesystem::path& binary,
      const std::vector<std::string>& arguments = {});
  WebDriverSession(WebDriverSession&& other) noexcept;
  WebDriverSession& operator=(WebDriverSession&&) = delete;
  ~WebDriverSession();

  [[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> execute(
      const std::string& script, const vorlane_model::json::Value& arguments = nullptr);
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> execute_async(
      const std::string& script, const vorlane_model::json::Value& arguments = nullptr);
  [[nodiscard]] vorlane_model::error::Result<std::string> url();
  [[nodiscard]] vorlane_model::error::Result<std::string> title();
  [[nodiscard]] vorlane_model::error::Result<WindowRect> window_rect();
  [[nodiscard]] vorlane_model::error::Result<WindowRect> set_window_size(int width, int height);
  // Saves the window as PNG at `file` (folders made as needed).
  [[nodiscard]] vorlane_model::error::Result<void> screenshot(const std::filesystem::path& file);
  // Ends the session now (the destructor then does nothing).
  [[nodiscard]] vorlane_model::error::Result<void> close();

 private:
  WebDriverSession(std::string base_url, std::string id)
      : base_url_(std::move(base_url)), id_(std::move(id)) {}
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> call(
      const char* method, const std::string& path, const vorlane_model::json::Value& body);
  std::string base_url_;
  std::string id_;  // empty once deleted
};

// <build>/test-artifacts/<name>, where screenshots are kept.
[[nodiscard]] std::filesystem::path artifact_path(const std::string& name);

}  // namespace vorlane_desktop::testing
