#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_updater::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

// A minisign Ed25519 public key and its key id.
struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};

  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// The text of a minisign public key file: an "untrusted comment:" line, then
// the Base64 of "Ed", the key id and the key (56 characters), each line
// ended by a line feed (the last one optional).
[[nodiscard]] vorlane_model::error::Result<PublicKey> parse_public_key_file(std::string_view text);

// The build setting's form: the Base64 of a whole public key file (152
// characters for minisign's own files).
[[nodiscard]] vorlane_model::error::Result<PublicKey> parse_public_key_setting(
    std::string_view base64);

// A public key file as minisign writes one.
[[nodiscard]] std::string public_key_file(const PublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
[[nodiscard]] std::string key_id_text(const KeyId& key_id);

}  // namespace vorlane_updater::minisign
