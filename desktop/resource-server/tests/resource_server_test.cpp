#include "vorlane_desktop/resource_protocol/resource_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "article_fixture.hpp"

namespace vorlane_desktop::resource_protocol {
namespace {

using vorlane_host::library::LibraryService;
using vorlane_host::library::testing::FakeEngine;

struct Reply {
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  bool ok = false;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string("<none>") : found->second;
  }
};

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  std::string receive_all() {
    std::string out;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

Reply parse_reply(const std::string& raw) {
  Reply reply;
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !raw.starts_with("HTTP/1.1 ")) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    const std::size_t next = raw.find("\r\n", line);
    const std::string text = raw.substr(line, next - line);
    const std::size_t colon = text.find(": ");
    reply.headers.emplace(text.substr(0, colon), text.substr(colon + 2));
    line = next + 2;
  }
  reply.body = raw.substr(end + 4);
  reply.ok = true;
  return reply;
}

Reply send_request(int port, const std::string& request) {
  Connection connection(port);
  if (!connection.connected() || !connection.send(request)) return {};
  return parse_reply(connection.receive_all());
}

class ResourceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_shared<FakeEngine>(folder_ / "packages");
    for (int i = 0; i < 1000; ++i) bytes_.push_back(static_cast<char>('a' + i % 26));
    entries_ = vorlane_host::library::testing::build_package(
        *engine_, folder_ / "src", "d1", "v1",
        {{"<img src=\"a.bin\">", {"a.bin", "e.bin"}, {}}, {"x", {"b.bin"}, {}}},
        {{"a.bin", bytes_}, {"e.bin", ""}, {"b.bin", "other"}});
    auto started = ResourceServer::start(LibraryService(engine_));
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started->server);
    library_.emplace(std::move(started->library));
    port_ = std::stoi(server_->base().substr(17));
    host_ = "127.0.0.1:" + std::to_string(port_);
    auto view = library_->open_entry({"d1", "v1", entries_[0]});
    ASSERT_TRUE(view) << view.error();
    token_ = view->lease_id;
    a_ = view->resources[0].resource_id;
    e_ = view->resources[1].resource_id;
    auto other = library_->open_entry({"d1", "v1", entries_[1]});
    ASSERT_TRUE(other);
    other_token_ = other->lease_id;
    b_ = other->resources[0].resource_id;
  }

  Reply get(const std::string& target, const std::string& extra = "",
            const std::string& method = "GET") {
    return send_request(port_, method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n" +
                                   extra + "Connection: close\r\n\r\n");
  }
  std::string url() const { return "/" + token_ + "/" + a_; }

  vorlane_testing::TestFolder folder_;
  std::shared_ptr<FakeEngine> engine_;
  std::vector<std::string> entries_;
  std::string bytes_;
  std::unique_ptr<ResourceServer> server_;
  std::optional<LibraryService> library_;
  int port_ = 0;
  std::string host_;
  std::string token_, other_token_, a_, e_, b_;
};

TEST_F(ResourceServerTest, BaseAndArticleUrls) {
  EXPECT_EQ(server_->base(), "http://" + host_ + "/");
  EXPECT_EQ(library_->resource_base(), server_->base());
}

TEST_F(ResourceServerTest, HostAndMethodTable) {
  struct Case {
    std::string request;
    int status;
  };
  const std::string target = url();
  const Case cases[] = {
      {"GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n", 403},
      {"GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
           "\r\nConnection: close\r\n\r\n",
       403},
      {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 403},
      {"GET " + target + " HTTP/1.1\r\nHost: " + host_ + " \r\nConnection: close\r\n\r\n", 200},
      {"GET " + target + " HTTP/1.1\r\nhost: " + host_ + "\r\nConnection: close\r\n\r\n", 200},
      {"POST " + target + " HTTP/1.1\r\nHost: " + host_ +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       403},
      {"DELETE " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 403},
      {"OPTIONS " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 403},
      // Methods the HTTP library does not know are refused by it before any
      // handler runs.
      {"BREW " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    const Reply reply = send_request(port_, c.request);
    ASSERT_TRUE(reply.ok) << c.request;
    EXPECT_EQ(reply.status, c.status) << c.request;
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.request;
    if (c.status != 200) {
      EXPECT_EQ(reply.body, "") << c.request;
    }
  }
}

TEST_F(ResourceServerTest, TargetsAndReadErrors) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  std::string upper = a_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {
      {"/" + token_, 404, ""},
      {url() + "/x", 404, ""},
      {"/", 404, ""},
      {"//", 404, "unsafe_resource_path"},
      {"/" + token_ + "/" + upper, 404, "unsafe_resource_path"},
      {"/" + token_ + "/" + b_, 404, "resource_not_allowed"},
      {"/" + token_ + "/" + a_ + "?x=1", 404, "unsafe_resource_path"},
      {"/" + token_ + "%2F" + a_, 404, ""},
      {"/00000000-0000-4000-8000-000000000000/" + a_, 410, "lease_expired"},
  };
  for (const auto& c : cases) {
    const Reply reply = get(c.target);
    ASSERT_TRUE(reply.ok) << c.target;
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
    }
  }
  library_->release_article(token_);
  const Reply released = get(url());
  EXPECT_EQ(released.status, 410);
  EXPECT_EQ(released.body, "lease_expired");
}

TEST_F(ResourceServerTest, WholeResourceAndHead) {
  const Reply reply = get(url());
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, bytes_);
  EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(reply.header("Content-Length"), "1000");
  EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.header("Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "cross-origin");
  EXPECT_EQ(reply.headers.count("X-Content-Type-Options"), 1u);
  EXPECT_EQ(reply.headers.count("Content-Security-Policy"), 1u);

  const Reply head = get(url(), "", "HEAD");
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), "1000");
  EXPECT_EQ(head.header("Accept-Ranges"), "bytes");

  const Reply empty = get("/" + token_ + "/" + e_);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
}

TEST_F(ResourceServerTest, RangeTable) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::size_t first;
    std::size_t length;
  };
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=5-1", 416, "bytes */1000", 0, 0},
      {"bytes=+5-9", 206, "bytes 5-9/1000", 5, 5},
      {"items=0-5", 416, "bytes */1000", 0, 0},
      {"Bytes=0-5", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=0-1,5-9", 416, "bytes */1000", 0, 0},
      {"bytes=0-" + std::string(130, '0'), 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    const Reply reply = get(url(), "Range: " + c.range + "\r\n");
    ASSERT_TRUE(reply.ok) << c.range;
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(reply.body, bytes_.substr(c.first, c.length)) << c.range;
  }
  const Reply empty = get("/" + token_ + "/" + e_, "Range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.header("Content-Range"), "bytes */0");
}

TEST_F(ResourceServerTest, RangeValuesTheHttpLibraryCannotReadGetTheSameChecks) {
  // The lease is checked before the range, as for any other request.
  library_->release_article(token_);
  const Reply released = get(url(), "Range: items=0-5\r\n");
  EXPECT_EQ(released.status, 410);
  EXPECT_EQ(released.body, "lease_expired");
  const Reply foreign = send_request(
      port_, "GET " + url() + " HTTP/1.1\r\nHost: x\r\nRange: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(ResourceServerTest, ArticleReleasedBetweenTheTwoReadsAnswers416) {
  std::atomic<int> reads{0};
  engine_->after_resource_call = [&] {
    if (++reads == 1) library_->release_article(token_);
  };
  const Reply reply = get(url(), "Range: bytes=0-9\r\n");
  engine_->after_resource_call = nullptr;
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 416);
  EXPECT_EQ(reply.header("Content-Range"), "bytes */1000");
}

TEST_F(ResourceServerTest, OverLongTargetIsRefused) {
  const Reply reply = get("/" + std::string(9000, 'a'));
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, 414);
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  const Reply within = get("/" + std::string(8000, 'a'));
  EXPECT_EQ(within.status, 404);
}

TEST_F(ResourceServerTest, SlowClientDoesNotBlockOthers) {
  Connection slow(port_);
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.send("GET " + url() + " HTTP/1.1\r\nHo"));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const Reply reply = get(url());
    ASSERT_EQ(reply.status, 200);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The slow request, finished late, is still answered.
  ASSERT_TRUE(slow.send("st: " + host_ + "\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(parse_reply(slow.receive_all()).status, 200);
}

TEST_F(ResourceServerTest, DroppedServerLeavesNoListener) {
  server_.reset();
  Connection late(port_);
  EXPECT_FALSE(late.connected());
}

// 200 clients for 10 seconds, every answer checked byte for byte.
TEST_F(ResourceServerTest, TwoHundredConcurrentClients) {
  std::atomic<bool> stop{false};
  std::atomic<long> answered{0};
  std::atomic<long> wrong{0};
  std::vector<std::jthread> clients;
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back([&, i] {
      while (!stop) {
        const bool ranged = i % 2 == 1;
        const Reply reply = get(url(), ranged ? "Range: bytes=100-199\r\n" : "");
        const bool right = ranged ? reply.status == 206 && reply.body == bytes_.substr(100, 100)
                                  : reply.status == 200 && reply.body == bytes_;
        ++(right ? answered : wrong);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  clients.clear();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(answered, 1000);
}

}  // namespace
}  // namespace vorlane_desktop::resource_protocol
