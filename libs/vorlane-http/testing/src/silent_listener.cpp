/*
 * Opens a loopback TCP socket on a port the system picks and builds URLs for it; the object owns
 * the descriptor.
 */
#include "vorlane_http_testing/silent_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vorlane_http::testing {

vorlane_model::error::Result<SilentListener> SilentListener::open() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::unexpected(vorlane_model::error::AppError::from_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 here, which lets bind choose a free port; getsockname then writes that
  // port into address.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, 8) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // close may change errno, so it is saved first.
    const int failure = errno;
    ::close(socket);
    return std::unexpected(vorlane_model::error::AppError::from_errno(failure));
  }
  return SilentListener(socket, ntohs(address.sin_port));
}

SilentListener::SilentListener(SilentListener&& other) noexcept
    : socket_(other.socket_), port_(other.port_) {
  // -1 marks the moved-from object, so the descriptor is closed once.
  other.socket_ = -1;
}

SilentListener::~SilentListener() {
  if (socket_ >= 0) ::close(socket_);
}

std::string SilentListener::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace vorlane_http::testing
