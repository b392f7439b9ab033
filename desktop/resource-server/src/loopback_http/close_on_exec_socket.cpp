#include "close_on_exec_socket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>

namespace vorlane_desktop::loopback_http::detail {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kUse = asio::experimental::as_tuple(asio::use_awaitable);
constexpr int kFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;
// asio's readiness wait does not look whether the listener is ready already:
// a connection that arrives between a refused accept and the start of the
// wait would sit in the backlog until the next one. The wait is therefore
// cut short this often and the accept tried again.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

std::error_code last_error() {
  return {errno, std::system_category()};
}

// Hands `fd` to `socket`, or closes it when asio refuses it.
template <class Socket>
std::error_code adopt(Socket& socket, int fd) {
  std::error_code error;
  socket.assign(tcp::v4(), fd, error);
  if (error) ::close(fd);
  return error;
}

// Whether the listener became ready (or the wait failed, in `error`), rather
// than the poll interval passing.
asio::awaitable<bool> wait_ready(tcp::acceptor& acceptor, std::error_code& error) {
  asio::steady_timer poll(acceptor.get_executor(), kPollInterval);
  auto woken =
      co_await (acceptor.async_wait(tcp::acceptor::wait_read, kUse) || poll.async_wait(kUse));
  if (woken.index() != 0) co_return false;
  error = std::get<0>(std::get<0>(woken));
  co_return true;
}

}  // namespace

std::error_code open_close_on_exec(tcp::acceptor& acceptor) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | kFlags, IPPROTO_TCP);
  if (fd < 0) return last_error();
  return adopt(acceptor, fd);
}

asio::awaitable<std::tuple<std::error_code, tcp::socket>> accept_close_on_exec(
    tcp::acceptor& acceptor, const asio::any_io_executor& executor) {
  tcp::socket socket(executor);
  for (;;) {
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, kFlags);
    if (fd >= 0) {
      const std::error_code error = adopt(socket, fd);
      // Through the queue once, as asio's own accept does, so that a steady
      // stream of connections cannot keep this thread from their sessions.
      co_await asio::post(acceptor.get_executor(), asio::use_awaitable);
      co_return std::tuple(error, std::move(socket));
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      co_return std::tuple(last_error(), std::move(socket));
    std::error_code error;
    if (co_await wait_ready(acceptor, error) && error)
      co_return std::tuple(error, std::move(socket));
  }
}

}  // namespace vorlane_desktop::loopback_http::detail
