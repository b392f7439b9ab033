#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "vorlane_desktop/loopback_http/request_head.hpp"
#include "vorlane_desktop/loopback_http/response.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::loopback_http {

// Answers one request; it runs on one of the server's threads and may block
// briefly (a local file read), never on the network.
using Handler = std::function<Response(const Request&)>;

struct ServerLimits {
  // From the end of one answer (or from the connection's opening) until the
  // whole next head has arrived; past it the connection is closed. This
  // bounds idle keep-alive connections and slow heads alike.
  std::chrono::milliseconds head = std::chrono::seconds(5);
  // For each write of an answer to make progress.
  std::chrono::milliseconds write = std::chrono::seconds(5);
  // Open connections (a socket and at most one head's buffer each). One
  // more closes the kept-alive connection idle longest, else the one that
  // has waited longest for its first head, or, when every connection is
  // answering, is itself closed.
  std::size_t connections = 256;
};

// An HTTP/1.1 server on 127.0.0.1 with a port the system chooses. Its
// threads wait on no connection: every socket is read and written without
// blocking, so idle, slow or flooding connections cost a socket and a
// bounded buffer each and keep no request waiting. Heads are bounded as
// `request_head.hpp` says; GET and HEAD get the handler's answer, HEAD
// without its body. The listener and every connection are close-on-exec
// from their creation. Not copyable; dropping it closes every connection and
// joins its threads.
class LoopbackServer {
 public:
  static constexpr std::size_t kThreads = 4;

  // Binds the listener; nothing is served until `serve`.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<LoopbackServer>> open(
      Headers fixed_headers, ServerLimits limits = {});

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  [[nodiscard]] std::uint16_t port() const { return port_; }

  // Starts the threads answering with `handler`; call once.
  void serve(Handler handler);

  struct State;

 private:
  LoopbackServer() = default;

  std::uint16_t port_ = 0;
  std::unique_ptr<State> state_;
  std::vector<std::jthread> threads_;
};

}  // namespace vorlane_desktop::loopback_http
