#include "vorlane_desktop/loopback_http/loopback_server.hpp"

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "close_on_exec_socket.hpp"

namespace vorlane_desktop::loopback_http {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A connection as the accept loop sees it.
struct Watch {
  asio::any_io_executor strand;
  tcp::socket* socket;  // on the strand only; cleared when the connection ends
  // Under the registry's lock: since when it waits for a head, whether it
  // has been answered before (kept alive) and whether it was picked to make
  // room, so that the next pick takes another.
  std::optional<Clock::time_point> waiting_since;
  bool kept_alive = false;
  bool evicted = false;
};

// The open connections, so that a full server can make room.
class Connections {
 public:
  std::shared_ptr<Watch> add(tcp::socket& socket) {
    auto watch = std::make_shared<Watch>(Watch{socket.get_executor(), &socket, std::nullopt});
    const std::scoped_lock lock(mutex_);
    watches_.insert(watch);
    return watch;
  }
  void remove(const std::shared_ptr<Watch>& watch) {
    const std::scoped_lock lock(mutex_);
    if (watch->evicted) --evicted_;
    watches_.erase(watch);
  }
  // Waiting for a head, or no longer; a connection that waits again after
  // a head arrived is a kept-alive one.
  void set_waiting(Watch& watch, bool waiting) {
    const std::scoped_lock lock(mutex_);
    if (!waiting && watch.waiting_since) watch.kept_alive = true;
    watch.waiting_since = waiting ? std::optional(Clock::now()) : std::nullopt;
  }
  // The open connections not yet picked to make room.
  std::size_t size() const {
    const std::scoped_lock lock(mutex_);
    return watches_.size() - evicted_;
  }
  // Closes the kept-alive connection that has been idle longest, else the
  // new connection that has waited longest for its first head, unless it
  // has begun answering meanwhile; false when none waits. A client that
  // had its answers gives way before one still waiting for its first.
  bool close_longest_waiting();

 private:
  // Whether `a` goes before `b`: kept-alive ones first, then the longest
  // waiting.
  static bool goes_first(const Watch& a, const Watch& b) {
    if (a.kept_alive != b.kept_alive) return a.kept_alive;
    return *a.waiting_since < *b.waiting_since;
  }
  bool waiting(const Watch& watch) const {
    const std::scoped_lock lock(mutex_);
    return watch.waiting_since.has_value();
  }

  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Watch>> watches_;  // guarded by mutex_
  std::size_t evicted_ = 0;                   // guarded by mutex_
};

bool Connections::close_longest_waiting() {
  std::shared_ptr<Watch> longest;
  {
    const std::scoped_lock lock(mutex_);
    for (const auto& watch : watches_) {
      if (!watch->waiting_since || watch->evicted) continue;
      if (!longest || goes_first(*watch, *longest)) longest = watch;
    }
    if (!longest) return false;
    // Counted out now: the close runs later on its strand, and each accept
    // before it must make room of its own.
    longest->evicted = true;
    ++evicted_;
  }
  asio::post(longest->strand, [this, longest] {
    if (longest->socket == nullptr) return;
    if (!waiting(*longest)) {
      // It began answering meanwhile and stays, counted again.
      const std::scoped_lock lock(mutex_);
      if (std::exchange(longest->evicted, false)) --evicted_;
      return;
    }
    std::error_code ignored;
    longest->socket->close(ignored);
  });
  return true;
}

}  // namespace

struct LoopbackServer::State {
  Handler handler;
  Headers fixed;
  ServerLimits limits;
  Connections connections;
  // Destroyed before the members above: it owns the connections' frames,
  // which use them (and leave the registry as they go).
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

// The head, then the streamed body; the head leaves with the first chunk,
// so that a small answer takes one write.
asio::awaitable<bool> write_stream(tcp::socket& socket, const std::string& head,
                                   const Response& response, std::chrono::milliseconds limit) {
  std::vector<std::uint8_t> out(head.begin(), head.end());
  for (std::uint64_t left = response.stream_length; left > 0;) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes)));
    const std::size_t got =
        std::min(response.stream(std::span(out).subspan(start)), out.size() - start);
    if (got == 0) co_return false;
    out.resize(start + got);
    if (!co_await write_all(socket, asio::buffer(out), limit)) co_return false;
    left -= got;
    out.clear();
  }
  co_return true;
}

asio::awaitable<bool> send(tcp::socket& socket, const Response& response, bool head_only,
                           bool close, const State& state) {
  std::string head = response_head(response, state.fixed, close);
  if (head_only || !response.stream) {
    if (!head_only) head += response.body;
    co_return co_await write_all(socket, asio::buffer(head), state.limits.write);
  }
  co_return co_await write_stream(socket, head, response, state.limits.write);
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

// A session's entry in the registry, for as long as it runs.
class Registered {
 public:
  Registered(Connections& connections, tcp::socket& socket)
      : connections_(connections), watch_(connections.add(socket)) {}
  ~Registered() {
    watch_->socket = nullptr;
    connections_.remove(watch_);
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

  void waiting(bool waiting) { connections_.set_waiting(*watch_, waiting); }

 private:
  Connections& connections_;
  std::shared_ptr<Watch> watch_;
};

// One connection, on its own strand: head, answer, and again while the
// client keeps the connection and each next head arrives in time.
asio::awaitable<void> session(tcp::socket socket, State& state) {
  Registered registered(state.connections, socket);
  std::string buffer;
  for (;;) {
    registered.waiting(true);
    const auto read =
        co_await (read_head(socket, buffer) || wait_until(Clock::now() + state.limits.head));
    registered.waiting(false);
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
    auto [error, socket] = co_await detail::accept_close_on_exec(state.acceptor, strand);
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors, most likely: give connections time to close.
      co_await wait_until(Clock::now() + std::chrono::milliseconds(10));
      continue;
    }
    if (state.connections.size() >= state.limits.connections &&
        !state.connections.close_longest_waiting()) {
      continue;
    }
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(strand, session(std::move(socket), state), asio::detached);
  }
}

}  // namespace

vorlane_model::error::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(
    Headers fixed_headers, ServerLimits limits) {
  auto server = std::unique_ptr<LoopbackServer>(new LoopbackServer());
  server->state_ = std::make_unique<State>();
  State& state = *server->state_;
  state.fixed = std::move(fixed_headers);
  state.limits = limits;
  std::error_code error;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  error = detail::open_close_on_exec(state.acceptor);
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
