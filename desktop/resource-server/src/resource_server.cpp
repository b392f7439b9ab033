#include "vorlane_desktop/resource_protocol/resource_server.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "vorlane_host/article/byte_range.hpp"

namespace vorlane_desktop::resource_protocol {
namespace {

using loopback_http::Request;
using loopback_http::Response;
using loopback_http::status_only;
using vorlane_host::library::LibraryService;
using vorlane_model::article::ResourceResponse;

// On every answer, the server's own refusals included: no type sniffing,
// and a policy under which a resource opened by its own address can run no
// script under this origin.
loopback_http::Headers fixed_headers() {
  return {{"X-Content-Type-Options", "nosniff"},
          {"Content-Security-Policy", "default-src 'none'; sandbox"}};
}

// The raw target as "/<token>/<key>"; nothing for any other shape.
std::optional<std::pair<std::string, std::string>> split_target(std::string_view target) {
  const auto parts = loopback_http::split_first_segment(target);
  if (!parts || parts->second.find('/') != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(parts->first), std::string(parts->second));
}

Response answer_error(const vorlane_model::error::AppError& error) {
  Response response = status_only(error.code == "lease_expired" ? 410 : 404);
  response.headers = {{"Content-Type", "text/plain; charset=UTF-8"}};
  response.body = error.code;
  return response;
}

Response answer_unsatisfiable(std::uint64_t total) {
  Response response = status_only(416);
  response.headers = {{"Content-Range", "bytes */" + std::to_string(total)}};
  return response;
}

Response answer_body(ResourceResponse resource) {
  Response response = status_only(resource.status);
  response.headers = {{"Content-Type", resource.mime},
                      {"Accept-Ranges", "bytes"},
                      {"Cache-Control", "no-store"},
                      {"Cross-Origin-Resource-Policy", "cross-origin"}};
  if (resource.range) {
    response.headers.emplace_back("Content-Range", "bytes " +
                                                       std::to_string(resource.range->first) + "-" +
                                                       std::to_string(resource.range->second) +
                                                       "/" + std::to_string(resource.total_size));
  }
  if (resource.body_length == 0) return response;
  // Shared by the copies of the stream, which the server drops after the
  // answer; a file that ends early or fails ends the connection.
  std::shared_ptr<vorlane_model::article::ResourceBody> body = std::move(resource.body);
  response.stream_length = resource.body_length;
  response.stream = [body](std::span<std::uint8_t> buffer) -> std::size_t {
    return body->read(buffer).value_or(0);
  };
  return response;
}

Response serve(const Request& req, const LibraryService& library,
               const std::string& expected_host) {
  if (!loopback_http::is_read_of(req, expected_host)) return status_only(403);
  const auto target = split_target(req.target);
  if (!target) return status_only(404);
  auto first = library.read_resource(target->first, target->second, std::nullopt);
  if (!first) return answer_error(first.error());
  const auto range_header = req.header("Range");
  if (!range_header) return answer_body(std::move(*first));
  const std::uint64_t total = first->total_size;
  first->body.reset();
  auto range = vorlane_host::resources::parse_http_range(*range_header, total);
  if (!range) return answer_unsatisfiable(total);
  // The article may be released between the two reads; that is still a
  // range that cannot be served now, not a gone article.
  auto second = library.read_resource(target->first, target->second, *range);
  if (!second) return answer_unsatisfiable(total);
  return answer_body(std::move(*second));
}

}  // namespace

vorlane_model::error::Result<ResourceServer::Started> ResourceServer::start(
    const vorlane_host::Host& host) {
  return start(host.library());
}

vorlane_model::error::Result<ResourceServer::Started> ResourceServer::start(
    LibraryService library) {
  auto opened = loopback_http::LoopbackServer::open(fixed_headers());
  if (!opened) {
    return vorlane_model::error::fail("resource_transport_failed",
                                      "Не удалось открыть локальные ресурсы");
  }
  auto server = std::unique_ptr<ResourceServer>(new ResourceServer());
  server->server_ = std::move(*opened);
  const std::string expected_host = "127.0.0.1:" + std::to_string(server->server_->port());
  server->base_ = "http://" + expected_host + "/";
  auto bound = LibraryService::with_resource_base(std::move(library), server->base_);
  if (!bound) return std::unexpected(std::move(bound).error());
  server->server_->serve([library = *bound, expected_host](const Request& request) {
    return serve(request, library, expected_host);
  });
  return Started{std::move(server), std::move(*bound)};
}

}  // namespace vorlane_desktop::resource_protocol
