#include "vorlane_desktop_testing/xvfb_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_desktop::testing {
namespace error = vorlane_model::error;

namespace {

constexpr int kReadyTimeoutMs = 10000;

// Xvfb writes its display number to the descriptor once it accepts
// connections ("-displayfd"), which also lets it choose a free number.
error::Result<std::string> read_display_number(int fd) {
  std::string number;
  char buffer[16];
  while (number.find('\n') == std::string::npos && number.size() < 16) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kReadyTimeoutMs) <= 0) {
      return std::unexpected(error::AppError("xvfb_timeout", "Xvfb did not report its display"));
    }
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return std::unexpected(error::AppError("xvfb_failed", "Xvfb ended"));
    number.append(buffer, static_cast<std::size_t>(got));
  }
  return number.substr(0, number.find('\n'));
}

// Several test processes start their displays at once. Two Xvfbs choosing
// a number at the same moment can both settle on one, and the loser may
// report it before it dies on the other's lock; so starts take turns,
// machine-wide, until the display is known to answer.
class StartTurn {
 public:
  StartTurn() : fd_(open("/tmp/vorlane-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_.get() >= 0) flock(fd_.get(), LOCK_EX);
  }
  ~StartTurn() {
    if (fd_.get() >= 0) flock(fd_.get(), LOCK_UN);
  }
  StartTurn(const StartTurn&) = delete;
  StartTurn& operator=(const StartTurn&) = delete;

 private:
  vorlane_model::fs::UniqueFd fd_;
};

vorlane_model::fs::UniqueFd connect_socket(const std::string& path) {
  vorlane_model::fs::UniqueFd socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return socket_fd;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return vorlane_model::fs::UniqueFd();
  path.copy(address.sun_path, path.size());
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return vorlane_model::fs::UniqueFd();
  return socket_fd;
}

// One X11 connection set-up: the request (little-endian, protocol 11.0, no
// authorisation) and the first byte of the server's reply, 1 for success.
// A socket that takes a connection is not yet a server that serves it: a
// display reported while it still starts, or one another Xvfb is about to
// take over, fails here.
bool set_up_connection(const std::string& socket_path, int wait_ms) {
  auto socket_fd = connect_socket(socket_path);
  if (socket_fd.get() < 0) return false;
  constexpr unsigned char kSetupRequest[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (send(socket_fd.get(), kSetupRequest, sizeof kSetupRequest, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof kSetupRequest))
    return false;
  pollfd ready{socket_fd.get(), POLLIN, 0};
  if (poll(&ready, 1, wait_ms) <= 0) return false;
  unsigned char status = 0;
  return read(socket_fd.get(), &status, 1) == 1 && status == 1;
}

constexpr int kStartAttempts = 3;

}  // namespace

error::Result<XvfbDisplay> XvfbDisplay::start(int width, int height) {
  StartTurn turn;
  error::AppError last("xvfb_failed", "Xvfb did not start");
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    auto display = start_once(width, height);
    if (!display) {
      last = std::move(display).error();
      continue;
    }
    ChildProcess& server = display->process_;
    if (x11_server_answers("/tmp/.X11-unix/X" + display->name_.substr(1),
                           std::chrono::milliseconds(kReadyTimeoutMs),
                           [&server] { return server.running(); }))
      return display;
    last = error::AppError("xvfb_failed",
                           "Xvfb reported " + display->name_ + " but it does not answer");
  }
  return std::unexpected(std::move(last));
}

error::Result<XvfbDisplay> XvfbDisplay::start_once(int width, int height) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(error::AppError::from_errno(errno));
  vorlane_model::fs::UniqueFd read_end(pipe_fds[0]);
  vorlane_model::fs::UniqueFd write_end(pipe_fds[1]);
  std::ostringstream screen;
  screen << width << "x" << height << "x24";
  VORLANE_ASSIGN_OR_RETURN(
      auto process, ChildProcess::start({"Xvfb", "-displayfd", std::to_string(write_end.get()),
                                         "-screen", "0", screen.str(), "-nolisten", "tcp"},
                                        {}, write_end.get()));
  write_end.reset();
  VORLANE_ASSIGN_OR_RETURN(std::string number, read_display_number(read_end.get()));
  return XvfbDisplay(std::move(process), ":" + number);
}

bool x11_server_answers(const std::string& socket_path, std::chrono::milliseconds timeout,
                        const std::function<bool()>& server_running) {
  constexpr auto kRetryPause = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !server_running()) return false;
    if (set_up_connection(socket_path, static_cast<int>(left.count()))) return true;
    std::this_thread::sleep_for(kRetryPause);
  }
}

bool program_available(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace vorlane_desktop::testing
