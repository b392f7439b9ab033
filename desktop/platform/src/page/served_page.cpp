/*
 * Prepares embedded assets for serving: it makes script nonces, writes them into HTML in place of
 * a placeholder, and picks a MIME type from an asset's key. The functions share no state.
 */
#include "vorlane_desktop_platform/page/served_page.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::platform {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for negative values, which a plain char can hold, hence the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string new_script_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  // sodium_init is idempotent and safe from several threads.
  if (sodium_init() < 0) std::abort();
  randombytes_buf(bytes.data(), bytes.size());
  return vorlane_model::encoding::base64_encode(bytes);
}

// Copies the text between placeholders and puts the nonce in place of each, counting them in
// `replaced`. HTML without a placeholder comes back whole with a count of 0.
NoncedHtml replace_script_nonce(std::string_view html, std::string_view nonce) {
  NoncedHtml out;
  // Repaired first, so the offsets below refer to the repaired text and not to `html`.
  std::string text = vorlane_model::text::to_well_formed_utf8(html);
  out.text.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(kScriptNoncePlaceholder, start)) != std::string::npos;) {
    out.text.append(text, start, at - start).append(nonce);
    // Continues behind the placeholder in the source text, so an inserted nonce is never searched
    // itself.
    start = at + kScriptNoncePlaceholder.size();
    ++out.replaced;
  }
  out.text.append(text, start);
  return out;
}

std::string_view mime_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  // The folder part is cut off first, so the dot in "/v1.2/readme" is not taken for an extension.
  // "/a/X.JS" gives "JS", which matches "js" regardless of case.
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view extension = name.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (iequals(known, extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace vorlane_desktop::platform
