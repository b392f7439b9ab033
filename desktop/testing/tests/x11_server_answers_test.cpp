#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::testing {
namespace {

using namespace std::chrono_literals;
using vorlane_model::fs::UniqueFd;

// A stand-in for an X server on a local socket: it takes connections and,
// after the 12-byte set-up request, answers `status` (or nothing).
class FakeServer {
 public:
  FakeServer(const std::string& path, std::optional<unsigned char> status) : status_(status) {
    listener_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.get(), 8) != 0)
      std::abort();
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // The last set-up request read.
  [[nodiscard]] std::string request() const { return request_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_.get(), POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      UniqueFd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::array<char, 12> request{};
      std::size_t got = 0;
      while (got < request.size()) {
        const auto n = read(client.get(), request.data() + got, request.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      request_.assign(request.data(), got);
      if (status_) (void)!write(client.get(), &*status_, 1);
    }
  }

  std::optional<unsigned char> status_;
  UniqueFd listener_;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

const auto kRunning = [] { return true; };

TEST(X11ServerAnswersTest, SuccessReplyToTheSetUpRequestCounts) {
  vorlane_testing::TestFolder folder;
  const auto path = (folder / "X0").string();
  FakeServer server(path, 1);
  EXPECT_TRUE(x11_server_answers(path, 2s, kRunning));
  EXPECT_EQ(server.request(), std::string("l\0\13\0\0\0\0\0\0\0\0\0", 12));
}

// A socket that takes connections but does not complete the set-up, or
// refuses it, is not a display to start a test on.
TEST(X11ServerAnswersTest, ASocketThatDoesNotServeIsNotReady) {
  for (const auto status : {std::optional<unsigned char>{}, std::optional<unsigned char>{0}}) {
    vorlane_testing::TestFolder folder;
    const auto path = (folder / "X0").string();
    FakeServer server(path, status);
    EXPECT_FALSE(x11_server_answers(path, 300ms, kRunning));
  }
}

// A server that has ended is not waited for until the deadline.
TEST(X11ServerAnswersTest, GivesUpWhenTheServerEnded) {
  vorlane_testing::TestFolder folder;
  int asked = 0;
  EXPECT_FALSE(x11_server_answers((folder / "X0").string(), 10s, [&asked] {
    ++asked;
    return false;
  }));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vorlane_desktop::testing
