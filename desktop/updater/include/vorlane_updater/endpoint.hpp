#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_updater {

// The endpoint document is at most this long.
inline constexpr std::size_t kMaxEndpointBytes = 64 * 1024;
// The signature text is at most this long (the descriptor's own limit).
inline constexpr std::size_t kMaxSignatureText = 4096;

// The updater's answer for one release: the endpoint document
//   {"version": "...", "url": "https://...", "signature": "..."}
// with exactly these three keys. `signature` is the Base64 of the artefact's
// whole minisign signature file.
struct EndpointUpdate {
  std::string version;
  std::string url;
  std::string signature;

  friend bool operator==(const EndpointUpdate&, const EndpointUpdate&) = default;
};

// Reads the document strictly: UTF-8 JSON of at most kMaxEndpointBytes, no
// repeated key, no other key, three non-empty texts, `url` an https address
// with a host and without credentials or fragment, `signature` at most
// kMaxSignatureText. Any refusal is endpoint_error().
[[nodiscard]] vorlane_model::error::Result<EndpointUpdate> parse_endpoint(std::string_view bytes);

// The document's text, compact, keys in the order above.
[[nodiscard]] std::string endpoint_json(const EndpointUpdate& update);

}  // namespace vorlane_updater
