#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "vorlane_desktop_testing/child_process.hpp"

namespace vorlane_desktop::testing {

// A private X display for one test: Xvfb on a display number it picks
// itself, ready to accept connections when `start` returns, killed and
// reaped when dropped.
class XvfbDisplay {
 public:
  [[nodiscard]] static vorlane_model::error::Result<XvfbDisplay> start(int width = 1400,
                                                                       int height = 1000);
  // ":<number>", for DISPLAY.
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  [[nodiscard]] static vorlane_model::error::Result<XvfbDisplay> start_once(int width, int height);
  XvfbDisplay(ChildProcess process, std::string name)
      : process_(std::move(process)), name_(std::move(name)) {}
  ChildProcess process_;
  std::string name_;
};

// Whether the X server on the local socket `socket_path` serves a client: an
// X11 connection set-up (no authorisation) answered with success, retried
// until `timeout` has passed or `server_running` says the server ended. A
// socket that merely takes a connection does not count.
[[nodiscard]] bool x11_server_answers(const std::string& socket_path,
                                      std::chrono::milliseconds timeout,
                                      const std::function<bool()>& server_running);

// Whether a program is on PATH (or is an executable path).
[[nodiscard]] bool program_available(const std::string& name);

}  // namespace vorlane_desktop::testing
