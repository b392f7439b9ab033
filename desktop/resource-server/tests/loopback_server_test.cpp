#include "vorlane_desktop/loopback_http/loopback_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_probe.hpp"

namespace vorlane_desktop::loopback_http {
namespace {

using vorlane_desktop::testing::Connection;
using vorlane_desktop::testing::parse_reply;

// Answers with the target as the body; "/stream" streams 10 bytes announced
// and gives up after 4.
Response echo(const Request& request) {
  Response response;
  response.headers = {{"Content-Type", "text/plain"}};
  if (request.target != "/stream") {
    response.body = request.target;
    return response;
  }
  response.stream_length = 10;
  response.stream = [given = 0](std::span<std::uint8_t> buffer) mutable -> std::size_t {
    if (given++ > 0) return 0;
    std::memcpy(buffer.data(), "abcd", 4);
    return 4;
  };
  return response;
}

std::unique_ptr<LoopbackServer> started(ServerLimits limits = {}) {
  auto server = LoopbackServer::open({{"X-Fixed", "1"}}, limits);
  EXPECT_TRUE(server) << server.error();
  (*server)->serve(echo);
  return std::move(*server);
}

TEST(LoopbackServerTest, PipelinedRequestsAreAnsweredInOrder) {
  const auto server = started();
  Connection connection(server->port());
  ASSERT_TRUE(
      connection.send("GET /a HTTP/1.1\r\n\r\nHEAD /b HTTP/1.1\r\n\r\nGET /c "
                      "HTTP/1.1\r\nConnection: close\r\n\r\n"));
  const auto a = connection.receive_reply();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "/a");
  EXPECT_EQ(a.header("X-Fixed"), "1");
  EXPECT_EQ(a.header("Connection"), "<none>");
  // HEAD announces the length and sends no body, so /c follows directly.
  const std::string rest = connection.receive_all();
  const auto head = parse_reply(rest.substr(0, rest.find("HTTP/1.1 ", 1)));
  EXPECT_EQ(head.header("Content-Length"), "2");
  EXPECT_EQ(head.body, "");
  const auto c = parse_reply(rest.substr(rest.find("HTTP/1.1 ", 1)));
  EXPECT_EQ(c.body, "/c");
  EXPECT_EQ(c.header("Connection"), "close");
}

// Children start from other threads at any time (WebKit's processes, worker
// modules); none may inherit the listener or a connection.
TEST(LoopbackServerTest, ListenerAndConnectionsAreCloseOnExec) {
  const auto server = started();
  // A head still on its way keeps the connection open on the server's side.
  Connection connection(server->port());
  ASSERT_TRUE(connection.send("GET /"));
  const auto sockets = vorlane_desktop::testing::listener_and_accepted(server->port());
  EXPECT_EQ(sockets.size(), 2u);
  for (const int fd : sockets) EXPECT_TRUE(vorlane_desktop::testing::close_on_exec(fd)) << fd;
}

TEST(LoopbackServerTest, StreamEndingEarlyEndsTheConnection) {
  const auto server = started();
  Connection connection(server->port());
  ASSERT_TRUE(connection.send("GET /stream HTTP/1.1\r\n\r\n"));
  const auto reply = parse_reply(connection.receive_all());
  EXPECT_EQ(reply.header("Content-Length"), "10");
  EXPECT_EQ(reply.body, "abcd");
}

TEST(LoopbackServerTest, RefusalsCarryTheFixedHeaders) {
  const auto server = started();
  Connection connection(server->port());
  ASSERT_TRUE(connection.send("GET /a HTTP/1.1\r\n" + std::string(kMaxHeadBytes, 'x')));
  const auto reply = parse_reply(connection.receive_all());
  EXPECT_EQ(reply.status, 431);
  EXPECT_EQ(reply.header("X-Fixed"), "1");
  EXPECT_EQ(reply.header("Connection"), "close");
}

// An idle or slow connection is closed once the head time has passed, with
// no answer; the bound is generous, the time set is 200 ms.
TEST(LoopbackServerTest, HeadTimeClosesIdleAndSlowConnections) {
  const auto server = started({.head = std::chrono::milliseconds(200)});
  for (const std::string sent : {"", "GET /a HTTP/1.1\r\n"}) {
    Connection connection(server->port());
    ASSERT_TRUE(connection.send(sent));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.receive_all(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

// A full server closes the connection that has waited longest for its head
// to let a new one in.
TEST(LoopbackServerTest, FullServerMakesRoomForANewConnection) {
  const auto server = started({.connections = 4});
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(idle.back()->send("GET /a HTTP/1.1\r\n"));
  }
  // Their heads have begun to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 3; ++i) {
    Connection fresh(server->port());
    ASSERT_TRUE(fresh.send("GET /b HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fresh.receive_reply().body, "/b");
  }
  // The first ones were closed to make that room, unanswered.
  EXPECT_EQ(idle[0]->receive_all(), "");
}

// A client that connected and has yet to send its head is not the one to
// go while kept-alive clients sit idle after their answers: the one idle
// longest makes room, then the next.
TEST(LoopbackServerTest, FullServerClosesTheLongestIdleKeptAliveConnectionFirst) {
  const auto server = started({.connections = 4});
  Connection opening(server->port());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::unique_ptr<Connection>> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(kept.back()->send("GET /kept HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(kept.back()->receive_reply().body, "/kept");
  }
  // Held open, so that the server stays full.
  std::vector<std::unique_ptr<Connection>> fresh;
  for (const char* target : {"/b", "/c"}) {
    fresh.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(fresh.back()->send(std::string("GET ") + target + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fresh.back()->receive_reply().body, target);
  }
  ASSERT_TRUE(opening.send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(opening.receive_reply().body, "/a");
  EXPECT_EQ(kept[0]->receive_all(), "");
  EXPECT_EQ(kept[1]->receive_all(), "");
}

// Kept-alive clients that went quiet after their answer fill the server; a
// new client is still answered, the idle ones making room for it.
TEST(LoopbackServerTest, FullOfIdleKeptAliveConnectionsANewRequestIsAnswered) {
  const ServerLimits limits;
  const auto server = started(limits);
  std::vector<std::unique_ptr<Connection>> kept;
  for (std::size_t i = 0; i < 2 * limits.connections; ++i) {
    kept.push_back(std::make_unique<Connection>(server->port()));
    ASSERT_TRUE(kept.back()->send("GET /kept HTTP/1.1\r\n\r\n"));
  }
  std::size_t answered = 0;
  for (auto& connection : kept) answered += connection->receive_reply().body == "/kept" ? 1 : 0;
  EXPECT_GE(answered, limits.connections);
  for (int i = 0; i < 3; ++i) {
    Connection fresh(server->port());
    ASSERT_TRUE(fresh.send("GET /new HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fresh.receive_reply().body, "/new");
  }
}

}  // namespace
}  // namespace vorlane_desktop::loopback_http
