#include "vorlane_desktop/resource_protocol/resource_server.hpp"

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "vorlane_host/article/byte_range.hpp"

namespace vorlane_desktop::resource_protocol {
namespace {

using vorlane_host::library::LibraryService;
using vorlane_model::article::ResourceResponse;

constexpr std::size_t kWorkers = 4;
constexpr std::size_t kChunkBytes = 64 * 1024;

// On every answer: no type sniffing, and a policy under which a resource
// opened by its own address can run no script under this origin.
const std::array<std::pair<std::string, std::string>, 2> kFixedHeaders = {{
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "default-src 'none'; sandbox"},
}};

// A request that cannot be answered in these times gives its worker back.
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 1;

std::optional<std::string> first_header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

// The raw target as "/<token>/<key>"; nothing for any other shape.
std::optional<std::pair<std::string, std::string>> split_target(std::string_view target) {
  if (!target.starts_with("/")) return std::nullopt;
  target.remove_prefix(1);
  const std::size_t slash = target.find('/');
  if (slash == std::string_view::npos || target.find('/', slash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::make_pair(std::string(target.substr(0, slash)),
                        std::string(target.substr(slash + 1)));
}

void answer_error(httplib::Response& res, const vorlane_model::error::AppError& error) {
  res.status = error.code == "lease_expired" ? 410 : 404;
  res.set_content(error.code, "text/plain; charset=UTF-8");
}

void answer_unsatisfiable(httplib::Response& res, std::uint64_t total) {
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(total));
}

void answer_body(httplib::Response& res, ResourceResponse response) {
  res.status = response.status;
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Cross-Origin-Resource-Policy", "cross-origin");
  if (response.range) {
    res.set_header("Content-Range", "bytes " + std::to_string(response.range->first) + "-" +
                                        std::to_string(response.range->second) + "/" +
                                        std::to_string(response.total_size));
  }
  if (response.body_length == 0) {
    res.set_content("", response.mime);
    return;
  }
  // The stream is shared by the provider's copies and lives until the
  // library releases the provider at the end of the answer.
  std::shared_ptr<vorlane_model::article::ResourceBody> body = std::move(response.body);
  res.set_content_provider(static_cast<std::size_t>(response.body_length), response.mime,
                           [body](std::size_t, std::size_t length, httplib::DataSink& sink) {
                             std::vector<std::uint8_t> buffer(std::min(length, kChunkBytes));
                             auto got = body->read(buffer);
                             // A file that ends early or fails ends the connection: the length
                             // was announced and cannot be met.
                             if (!got || *got == 0) return false;
                             return sink.write(reinterpret_cast<const char*>(buffer.data()), *got);
                           });
}

void serve(const httplib::Request& req, httplib::Response& res, const LibraryService& library,
           const std::string& expected_host) {
  const auto host = first_header(req, "Host");
  if (!host || *host != expected_host || (req.method != "GET" && req.method != "HEAD")) {
    res.status = 403;
    return;
  }
  const auto target = split_target(req.target);
  if (!target) {
    res.status = 404;
    return;
  }
  auto first = library.read_resource(target->first, target->second, std::nullopt);
  if (!first) {
    answer_error(res, first.error());
    return;
  }
  const auto range_header = first_header(req, "Range");
  if (!range_header) {
    answer_body(res, std::move(*first));
    return;
  }
  const std::uint64_t total = first->total_size;
  first->body.reset();
  auto range = vorlane_host::resources::parse_http_range(*range_header, total);
  if (!range) {
    answer_unsatisfiable(res, total);
    return;
  }
  // The article may be released between the two reads; that is still a
  // range that cannot be served now, not a gone article.
  auto second = library.read_resource(target->first, target->second, *range);
  if (!second) {
    answer_unsatisfiable(res, total);
    return;
  }
  answer_body(res, std::move(*second));
}

}  // namespace

vorlane_model::error::Result<ResourceServer::Started> ResourceServer::start(
    const vorlane_host::Host& host) {
  return start(host.library());
}

vorlane_model::error::Result<ResourceServer::Started> ResourceServer::start(
    LibraryService library) {
  auto server = std::unique_ptr<ResourceServer>(new ResourceServer());
  server->server_ = std::make_unique<httplib::Server>();
  httplib::Server& http = *server->server_;
  // Headers and a streamed body leave in separate writes; without this a
  // keep-alive client's delayed acknowledgement stalls each small answer.
  // Set before binding: the option goes with the listening socket.
  http.set_tcp_nodelay(true);
  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return vorlane_model::error::fail("resource_transport_failed",
                                      "Не удалось открыть локальные ресурсы");
  }
  const std::string expected_host = "127.0.0.1:" + std::to_string(port);
  server->base_ = "http://" + expected_host + "/";
  auto bound = LibraryService::with_resource_base(std::move(library), server->base_);
  if (!bound) return std::unexpected(std::move(bound).error());

  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  http.set_read_timeout(kReadTimeoutSeconds, 0);
  http.set_write_timeout(kWriteTimeoutSeconds, 0);
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_payload_max_length(0);
  // Also on the library's own answers (malformed requests, over-long
  // targets), which never reach `serve`.
  http.set_default_headers(httplib::Headers(kFixedHeaders.begin(), kFixedHeaders.end()));
  // The library applies a parsed Range header to every answer itself; this
  // server reads ranges on its own, so it hands the library none. The
  // request object is the library's own, not const, so clearing is sound.
  http.set_pre_routing_handler(
      [library = *bound, expected_host](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        serve(req, res, library, expected_host);
        return httplib::Server::HandlerResponse::Handled;
      });
  // A Range value the library cannot read makes it answer 416 before any
  // handler runs, ahead of the Host, lease and range checks; such a request
  // is served here instead, so that it gets the same checks and answers.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [library = *bound, expected_host](const httplib::Request& req, httplib::Response& res) {
        if (res.status != 416 || res.has_header("Content-Range")) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        const_cast<httplib::Request&>(req).ranges.clear();
        res = httplib::Response();
        serve(req, res, library, expected_host);
        // The library added its default headers before it called this handler.
        for (const auto& [name, value] : kFixedHeaders) res.set_header(name, value);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server->listener_ = std::jthread([&http] { http.listen_after_bind(); });
  // A stop that came before the accept loop runs would be lost, so start
  // returns only once it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!http.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!http.is_running()) {
    return vorlane_model::error::fail("resource_transport_failed",
                                      "Не удалось открыть локальные ресурсы");
  }
  return Started{std::move(server), std::move(*bound)};
}

ResourceServer::~ResourceServer() {
  if (server_) server_->stop();
  if (listener_.joinable()) listener_.join();
}

}  // namespace vorlane_desktop::resource_protocol
