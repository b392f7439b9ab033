/*
 * Answers one HTTP request for a module's asset. The target is split into session and asset, the
 * session is looked up in Shared, the asset is matched to a manifest entry, and the file is opened
 * and fully digested before a head is built. The body is then streamed from that same descriptor,
 * with the source kept alive by the stream. Scripts and style sheets are refused here;
 * ModuleAssetServer::payload delivers them.
 */
#include "vorlane_desktop/module_assets/serve.hpp"

#include <array>
#include <optional>
#include <utility>

#include "verified_file.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/text/utf8.hpp"
#include "vorlane_model/url/percent.hpp"

namespace vorlane_desktop::module_assets {
namespace {

using loopback_http::Request;
using loopback_http::Response;
using loopback_http::status_only;
namespace fs = vorlane_model::fs;

// The session is copied for the table lookup, while asset is a view into the request's target and
// must not outlive it.
struct Target {
  std::string session;
  std::string_view asset;  // as received, not decoded
};

// "/<session>/<asset>" with a session part that reads as a UUID (any form)
// and an asset path without "?" or "#"; nothing otherwise.
std::optional<Target> split_target(std::string_view target) {
  const auto parts = loopback_http::split_first_segment(target);
  if (!parts) return std::nullopt;
  const auto [session, asset] = *parts;
  // Tests the shape only. The text is looked up as received, so another spelling of a live id
  // passes here but misses the table and ends as 410.
  if (!vorlane_model::id::Uuid::parse_any_form(session)) return std::nullopt;
  if (asset.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return Target{std::string(session), asset};
}

bool is_script_or_style(std::string_view path) {
  return path.ends_with(".js") || path.ends_with(".css");
}

const vorlane_module_contracts::manifest::ModuleFile* servable_file(const AssetSource& source,
                                                                    std::string_view raw) {
  // Tests the raw path first; "frame" is refused even if the manifest lists a file of that name.
  if (raw == "frame" || is_script_or_style(raw)) return nullptr;
  const std::string decoded = vorlane_model::url::percent_decode(raw);
  if (!vorlane_model::text::is_valid_utf8(decoded)) return nullptr;
  const auto* file = listed_file(source.manifest, decoded);
  // Repeated on the decoded name: "main%2Ejs" does not end in ".js" as received, yet decodes to
  // "main.js".
  if (file == nullptr || is_script_or_style(file->path)) return nullptr;
  return file;
}

// The verified file as the body. Each read looks at the revoked flag first,
// so a revocation cuts the transfer at its next chunk; a short or failed
// read ends the connection, as the announced length cannot be met.
Response answer_file(std::shared_ptr<AssetSource> source, fs::UniqueFd fd,
                     const vorlane_module_contracts::manifest::ModuleFile& file) {
  Response response;
  response.headers = {{"Content-Type", std::string(mime(file.path))},
                      {"Content-Security-Policy", "default-src 'none'; sandbox"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cross-Origin-Resource-Policy", "cross-origin"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Referrer-Policy", "no-referrer"}};
  response.stream_length = file.bytes;
  // Copies of the stream share this one descriptor, and so one read position.
  auto held = std::make_shared<fs::UniqueFd>(std::move(fd));
  response.stream = [source = std::move(source),
                     held = std::move(held)](std::span<std::uint8_t> buffer) -> std::size_t {
    if (source->revoked.load(std::memory_order_acquire)) return 0;
    return fs::read_some(held->get(), std::as_writable_bytes(buffer)).value_or(0);
  };
  return response;
}

}  // namespace

// Chooses by the text after the last dot, matching case: "img/a.min.png" gives "png", while
// "A.PNG" falls back to the generic type. A path without a dot is compared whole, so a file named
// just "png" counts as an image.
std::string_view mime(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"", "application/octet-stream"},
  }};
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    // The row with the empty key is skipped, so "name." also reaches the fallback. That row must
    // stay last, since back() returns it.
    if (!known.empty() && known == extension) return type;
  }
  return kTypes.back().second;
}

// The order of checks fixes the status: 403 for a request that is_read_of rejects, 404 for a
// malformed target, 410 for an unknown or revoked session, 404 for an asset that is not servable.
Response serve(Shared& shared, const Request& request) {
  if (!loopback_http::is_read_of(request, shared.host)) return status_only(403);
  const auto target = split_target(request.target);
  if (!target) return status_only(404);
  std::shared_ptr<AssetSource> source = shared.find(target->session);
  if (!source) return status_only(410);
  const auto* file = servable_file(*source, target->asset);
  if (file == nullptr) return status_only(404);
  // The whole file is digested before any answer exists, so a mismatch can still become a 409.
  // Revocation or shutdown during the digest gives the same status.
  auto fd = open_verified(*source, *file, shared.stop);
  if (!fd) return status_only(409);
  // `file` points into the source's manifest; the source lives on inside the stream, and
  // answer_file takes what it needs from `file` before returning.
  return answer_file(std::move(source), std::move(*fd), *file);
}

}  // namespace vorlane_desktop::module_assets
