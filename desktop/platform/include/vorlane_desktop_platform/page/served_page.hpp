#pragma once

#include <string>
#include <string_view>

namespace vorlane_desktop::platform {

// The text in the page's HTML that each load replaces by its own nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VORLANE_SCRIPT_NONCE__";

// A fresh script nonce: 16 random bytes (libsodium) in Base64.
[[nodiscard]] std::string new_script_nonce();

// An HTML asset as it is sent for one load: the text (decoded as UTF-8,
// ill-formed bytes replaced), every placeholder replaced by `nonce`, and how
// many were replaced.
struct NoncedHtml {
  std::string text;
  std::size_t replaced = 0;
};
[[nodiscard]] NoncedHtml replace_script_nonce(std::string_view html, std::string_view nonce);

// The MIME type of an asset, by its file extension (case-insensitive);
// "application/octet-stream" for anything not listed.
[[nodiscard]] std::string_view mime_type_for(std::string_view key);

}  // namespace vorlane_desktop::platform
