#pragma once

// The baseline of the loopback servers' benchmarks: cpp-httplib serving a
// folder as plain static files, with the thread count and socket options of
// our servers.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vorlane_bench {

class StaticFileServer {
 public:
  explicit StaticFileServer(const std::filesystem::path& folder) {
    server_.set_mount_point("/", folder.string());
    server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StaticFileServer() { server_.stop(); }
  StaticFileServer(const StaticFileServer&) = delete;
  StaticFileServer& operator=(const StaticFileServer&) = delete;

  [[nodiscard]] int port() const { return port_; }

 private:
  httplib::Server server_;
  std::jthread thread_;
  int port_ = 0;
};

}  // namespace vorlane_bench
