#pragma once

// The server's sockets, made close-on-exec by the call that creates them.
// asio's own open and accept leave the flag off, and the program starts
// children (WebKit's processes, worker modules) from other threads at any
// time: a child that inherited a listener would keep the port open and could
// take the server's connections.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <system_error>
#include <tuple>

namespace vorlane_desktop::loopback_http::detail {

// Opens `acceptor` on a new IPv4 TCP socket, non-blocking and close-on-exec.
[[nodiscard]] std::error_code open_close_on_exec(asio::ip::tcp::acceptor& acceptor);

// The next connection of `acceptor` (opened as above), accepted
// non-blocking and close-on-exec onto `executor`; waits while none is there.
// An aborted handshake is skipped; any other failure is answered with a
// closed socket.
asio::awaitable<std::tuple<std::error_code, asio::ip::tcp::socket>> accept_close_on_exec(
    asio::ip::tcp::acceptor& acceptor, const asio::any_io_executor& executor);

}  // namespace vorlane_desktop::loopback_http::detail
