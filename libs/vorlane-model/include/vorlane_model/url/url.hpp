#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_model::url {

// A URL parsed by the rules of the WHATWG URL standard, the subset the
// program needs: special and other schemes, domain, IPv4, IPv6 and opaque
// hosts, percent-encoding, path normalisation and resolution against a base.
// State overrides (the setters of the standard's URL object) and blob URL
// entries are not part of it. Plain data; any thread.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // Serialised: a lower-case ASCII domain, dotted IPv4, "[...]" IPv6, or an
  // opaque host; absent for URLs without authority; empty for "file:///".
  std::optional<std::string> host;
  // Absent when not written or equal to the scheme's default port.
  std::optional<std::uint16_t> port;
  // Path segments, each already percent-encoded; unused with an opaque path.
  std::vector<std::string> path;
  // Set for URLs such as "mailto:x" whose path is one opaque text.
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool special() const;
  // The standard's serialisation, fragment included.
  [[nodiscard]] std::string href() const;
  // "/a/b" for segmented paths, the opaque text otherwise.
  [[nodiscard]] std::string pathname() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses `input` alone, or relative to `base`; nothing when the standard's
// parser fails.
[[nodiscard]] std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80,
// "wss" 443, "ftp" 21); nothing for others.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace vorlane_model::url
