#pragma once

// A raw HTTP client for the loopback servers' tests: plain sockets, so that
// a test controls every byte and every pause.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorlane_desktop::testing {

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

inline Reply parse_reply(const std::string& raw) {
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
  // One answer on a kept-alive connection: its head, then as many bytes as
  // its Content-Length says; not ok when the connection ends first.
  Reply receive_reply() {
    std::size_t end = pending_.find("\r\n\r\n");
    while (end == std::string::npos) {
      if (!fill()) return {};
      end = pending_.find("\r\n\r\n");
    }
    Reply reply = parse_reply(pending_.substr(0, end + 4));
    const std::string length = reply.header("Content-Length");
    const std::size_t total = end + 4 + (length == "<none>" ? 0 : std::stoul(length));
    while (pending_.size() < total) {
      if (!fill()) return {};
    }
    reply.body = pending_.substr(end + 4, total - end - 4);
    pending_.erase(0, total);
    return reply;
  }
  // What has arrived by the next read, and what was already held.
  std::string receive_some() {
    fill();
    return std::exchange(pending_, {});
  }
  // Everything until the server closes the connection.
  std::string receive_all() {
    while (fill()) {
    }
    return std::exchange(pending_, {});
  }

 private:
  bool fill() {
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

inline Reply send_request(int port, const std::string& request) {
  Connection connection(port);
  if (!connection.connected() || !connection.send(request)) return {};
  return parse_reply(connection.receive_all());
}

// This process's sockets bound to the loopback port `port`: a server's
// listener and the connections it accepted (a client's own socket has
// another local port).
inline std::vector<int> server_sockets(int port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) found.push_back(fd);
  }
  return found;
}

// The server's sockets once it has accepted a connection besides its
// listener (at most 5 s); the caller keeps a connection open.
inline std::vector<int> listener_and_accepted(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto found = server_sockets(port);
  while (found.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = server_sockets(port);
  }
  return found;
}

inline bool close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

}  // namespace vorlane_desktop::testing
