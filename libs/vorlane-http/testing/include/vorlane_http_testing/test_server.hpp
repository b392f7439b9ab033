#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_http_testing/test_certificates.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http::testing {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// How the server answers one path. Every wait ends early when the server
// stops, so a test never waits for a stall it no longer needs.
struct ScriptedAnswer {
  int status = 200;
  HeaderFields headers{};  // besides Content-Length and Content-Type
  std::string body{};
  // The Content-Length sent; absent, the body's size. A larger one is a false
  // length: the connection closes after the body.
  std::optional<std::uint64_t> declared_length{};
  bool chunked = false;  // a chunked body, no Content-Length
  std::size_t piece_bytes = 16 * 1024;
  // Before the head is sent: a server slow to answer.
  std::chrono::milliseconds head_pause{0};
  // Between two pieces of the body: a trickle.
  std::chrono::milliseconds piece_pause{0};
  // Once, when this many body bytes have gone out: a stall.
  std::optional<std::size_t> stall_after{};
  std::chrono::milliseconds stall{0};

  [[nodiscard]] static ScriptedAnswer redirect(int status, std::string location);
};

// One request the server received.
struct ReceivedRequest {
  std::string path;
  HeaderFields headers;
};

// A loopback server for the client's tests, with TLS or plain, on 127.0.0.1
// and a port of the system's choice. Paths without a script get 404. Its
// worker threads are stopped and joined by the destructor. Any thread may
// script it or read its log.
class TestServer {
 public:
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<TestServer>> start_tls(
      const TestCertificates& certificates);
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<TestServer>> start_plain();
  ~TestServer();

  void answer(std::string path, ScriptedAnswer answer);
  // "https://127.0.0.1:<port><path>" (or "http://...").
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::vector<ReceivedRequest> received() const;

  struct Impl;

 private:
  explicit TestServer(std::unique_ptr<Impl> impl);
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<TestServer>> launch(
      std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlane_http::testing
