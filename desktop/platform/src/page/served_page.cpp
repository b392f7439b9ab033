#include "vorlane_desktop_platform/page/served_page.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// One directive with the sources it keeps and gains.
std::string script_src(std::string_view sources, std::span<const std::string> nonces) {
  std::string out = "script-src";
  bool has_self = false;
  for (std::string_view source : split(sources, ' ')) {
    source = trim(source);
    if (source.empty()) continue;
    has_self = has_self || iequals(source, "'self'");
    out.append(" ").append(source);
  }
  if (!has_self) out.append(" 'self'");
  for (const std::string& nonce : nonces) out.append(" 'nonce-").append(nonce).append("'");
  return out;
}

}  // namespace

std::string new_script_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  // sodium_init is idempotent and safe from several threads.
  if (sodium_init() < 0) std::abort();
  randombytes_buf(bytes.data(), bytes.size());
  return vorlane_model::encoding::base64_encode(bytes);
}

NoncedHtml replace_script_nonce(std::string_view html, std::string_view nonce) {
  NoncedHtml out;
  std::string text = vorlane_model::text::to_well_formed_utf8(html);
  out.text.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(kScriptNoncePlaceholder, start)) != std::string::npos;) {
    out.text.append(text, start, at - start).append(nonce);
    start = at + kScriptNoncePlaceholder.size();
    ++out.replaced;
  }
  out.text.append(text, start);
  return out;
}

std::string policy_for_load(std::string_view policy, std::span<const std::string> nonces) {
  std::string out;
  bool seen_script_src = false;
  for (std::string_view directive : split(policy, ';')) {
    directive = trim(directive);
    if (directive.empty()) continue;
    std::string_view name = directive.substr(0, directive.find(' '));
    std::string_view sources = name.size() < directive.size() ? directive.substr(name.size()) : "";
    if (!out.empty()) out.append("; ");
    if (iequals(name, "script-src") && !seen_script_src) {
      seen_script_src = true;
      out.append(script_src(sources, nonces));
      continue;
    }
    out.append(directive);
  }
  if (!seen_script_src && !nonces.empty()) {
    if (!out.empty()) out.append("; ");
    out.append(script_src("", nonces));
  }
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
