/*
 * Decides which origins count as the application's own and puts a nonce into the content security
 * policy. Only a build with kDevServerBuild set gives out the development server's address or
 * accepts its origin.
 */
#include "vorlane_desktop/config/app_config.hpp"

#include <algorithm>

#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::config {

namespace {

constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
// An origin has no trailing slash, unlike the URL above, and is_app_origin compares whole strings.
constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";
constexpr std::string_view kScriptSrc = "script-src 'self' blob:";

bool is_nonce_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '-' || c == '_';
}

// base64-value = 1*( ALPHA / DIGIT / "+" / "/" / "-" / "_" ) *2"="
bool is_nonce(std::string_view nonce) {
  // For "ab==" `last` is 1, and 4 - 2 = 2 padding signs pass; "ab===" leaves 3 and fails. An empty
  // string or one of "=" alone gives npos.
  const std::size_t last = nonce.find_last_not_of('=');
  if (last == std::string_view::npos || nonce.size() - (last + 1) > 2) return false;
  return std::all_of(nonce.begin(), nonce.begin() + static_cast<std::ptrdiff_t>(last + 1),
                     is_nonce_char);
}

}  // namespace

std::optional<std::string_view> dev_server_url() {
  if (!kDevServerBuild) return std::nullopt;
  return kDevServerUrl;
}

bool is_app_origin(std::string_view origin) {
  return origin == kAppOrigin || (kDevServerBuild && origin == kDevServerOrigin);
}

std::optional<std::string> served_policy(std::string_view nonce) {
  // Tested first because the nonce is pasted in as text: a quote or semicolon would change the
  // policy's structure.
  if (!is_nonce(nonce)) return std::nullopt;
  std::string policy(kContentSecurityPolicy);
  const std::size_t at = policy.find(kScriptSrc) + kScriptSrc.size();
  policy.insert(at, " 'nonce-" + std::string(nonce) + "'");
  return policy;
}

std::string_view updater_public_key() {
  return kUpdaterPublicKey;
}

}  // namespace vorlane_desktop::config
