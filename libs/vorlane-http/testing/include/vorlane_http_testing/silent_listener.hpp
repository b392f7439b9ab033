#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http::testing {

// A socket on 127.0.0.1 that listens but never accepts: the system completes
// the TCP handshake, and nothing ever answers, so a TLS handshake with it
// never ends. The socket closes with the object.
class SilentListener {
 public:
  [[nodiscard]] static vorlane_model::error::Result<SilentListener> open();
  SilentListener(SilentListener&& other) noexcept;
  SilentListener& operator=(SilentListener&&) = delete;
  ~SilentListener();

  // "https://127.0.0.1:<port><path>".
  [[nodiscard]] std::string url(std::string_view path) const;

 private:
  SilentListener(int socket, int port) : socket_(socket), port_(port) {}
  int socket_;
  int port_;
};

}  // namespace vorlane_http::testing
