#include "vorlane_desktop/loopback_http/loopback_server.hpp"

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <exception>
#include <string>
#include <variant>

namespace vorlane_desktop::loopback_http {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct LoopbackServer::State {
  Handler handler;
  Headers fixed;
  ServerTimes times;
  std::atomic<std::size_t> connections{0};
  // Destroyed before the members above: it owns the connections' frames,
  // which use them.
  asio::io_context io{static_cast<int>(kThreads)};
  tcp::acceptor acceptor{io};
};

namespace {

using namespace asio::experimental::awaitable_operators;
using State = LoopbackServer::State;

// Errors come back as values rather than exceptions.
constexpr auto kUse = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr auto kLinger = std::chrono::seconds(1);

asio::awaitable<void> wait_until(Clock::time_point when) {
  asio::steady_timer timer(co_await asio::this_coro::executor, when);
  co_await timer.async_wait(kUse);
}

// Reads until `buffer` holds a whole head or more than a head may hold;
// false when the connection ended first.
asio::awaitable<bool> read_head(tcp::socket& socket, std::string& buffer) {
  std::array<char, 4096> chunk;
  while (!head_end(buffer) && buffer.size() <= kMaxHeadBytes) {
    auto [error, got] = co_await socket.async_read_some(asio::buffer(chunk), kUse);
    if (error) co_return false;
    buffer.append(chunk.data(), got);
  }
  co_return true;
}

// Whether a write completed within its time.
asio::awaitable<bool> write_all(tcp::socket& socket, asio::const_buffer bytes,
                                std::chrono::milliseconds limit) {
  auto done = co_await (asio::async_write(socket, bytes, kUse) || wait_until(Clock::now() + limit));
  co_return done.index() == 0 && !std::get<0>(std::get<0>(done));
}

asio::awaitable<bool> write_stream(tcp::socket& socket, const Response& response,
                                   std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t left = response.stream_length; left > 0;) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes)));
    const std::size_t got = std::min(response.stream(chunk), chunk.size());
    if (got == 0 || !co_await write_all(socket, asio::buffer(chunk.data(), got), limit)) {
      co_return false;
    }
    left -= got;
  }
  co_return true;
}

asio::awaitable<bool> send(tcp::socket& socket, const Response& response, bool head_only,
                           bool close, const State& state) {
  std::string head = response_head(response, state.fixed, close);
  if (!head_only && !response.stream) head += response.body;
  if (!co_await write_all(socket, asio::buffer(head), state.times.write)) co_return false;
  if (head_only || !response.stream) co_return true;
  co_return co_await write_stream(socket, response, state.times.write);
}

asio::awaitable<void> drain(tcp::socket& socket) {
  std::array<char, 4096> chunk;
  for (;;) {
    auto [error, got] = co_await socket.async_read_some(asio::buffer(chunk), kUse);
    if (error) co_return;
  }
}

// Closing with unread bytes would reset the connection and could lose the
// answer just sent (a refused flood is still arriving); so the server ends
// its side and reads on, into one fixed buffer, until the client closes or
// a little time has passed.
asio::awaitable<void> linger(tcp::socket& socket) {
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  co_await (drain(socket) || wait_until(Clock::now() + kLinger));
}

Response answer(const State& state, const std::variant<Request, Refusal>& parsed) {
  Response response;
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    response.status = refusal->status;
    return response;
  }
  try {
    return state.handler(std::get<Request>(parsed));
  } catch (const std::exception&) {
    response.status = 500;
    return response;
  }
}

class ConnectionCount {
 public:
  explicit ConnectionCount(std::atomic<std::size_t>& count) : count_(count) { ++count_; }
  ~ConnectionCount() { --count_; }
  ConnectionCount(const ConnectionCount&) = delete;
  ConnectionCount& operator=(const ConnectionCount&) = delete;

 private:
  std::atomic<std::size_t>& count_;
};

// One connection, on its own strand: head, answer, and again while the
// client keeps the connection and each next head arrives in time.
asio::awaitable<void> session(tcp::socket socket, State& state) {
  const ConnectionCount counted(state.connections);
  std::string buffer;
  for (;;) {
    const auto read =
        co_await (read_head(socket, buffer) || wait_until(Clock::now() + state.times.head));
    if (read.index() != 0 || !std::get<0>(read)) co_return;
    const std::size_t end = head_end(buffer).value_or(buffer.size());
    const auto parsed = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
    const Request* request = std::get_if<Request>(&parsed);
    const bool close = request == nullptr || request->close;
    const bool head_only = request != nullptr && request->method == "HEAD";
    const Response response = answer(state, parsed);
    if (!co_await send(socket, response, head_only, close, state)) co_return;
    if (close) {
      co_await linger(socket);
      co_return;
    }
  }
}

asio::awaitable<void> accept(State& state) {
  for (;;) {
    const asio::any_io_executor strand = asio::make_strand(state.io);
    auto [error, socket] = co_await state.acceptor.async_accept(strand, kUse);
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors, most likely: give connections time to close.
      co_await wait_until(Clock::now() + std::chrono::milliseconds(10));
      continue;
    }
    if (state.connections >= LoopbackServer::kMaxConnections) continue;
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(strand, session(std::move(socket), state), asio::detached);
  }
}

}  // namespace

vorlane_model::error::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(
    Headers fixed_headers, ServerTimes times) {
  auto server = std::unique_ptr<LoopbackServer>(new LoopbackServer());
  server->state_ = std::make_unique<State>();
  State& state = *server->state_;
  state.fixed = std::move(fixed_headers);
  state.times = times;
  std::error_code error;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  state.acceptor.open(loopback.protocol(), error);
  if (!error) state.acceptor.bind(loopback, error);
  if (!error) state.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    return vorlane_model::error::fail("loopback_listen_failed", error.message());
  }
  server->port_ = state.acceptor.local_endpoint(error).port();
  if (error) return vorlane_model::error::fail("loopback_listen_failed", error.message());
  return server;
}

void LoopbackServer::serve(Handler handler) {
  State& state = *state_;
  state.handler = std::move(handler);
  asio::co_spawn(state.io, accept(state), asio::detached);
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads_.emplace_back([&state] { state.io.run(); });
  }
}

LoopbackServer::~LoopbackServer() {
  state_->io.stop();
  threads_.clear();
}

}  // namespace vorlane_desktop::loopback_http
