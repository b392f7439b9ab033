#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_signature.hpp"
#include "vorlane_updater/minisign_verify.hpp"

// The maker's side of minisign, for the signing tool and tests; the program
// only verifies.
namespace vorlane_updater::minisign {

inline constexpr std::size_t kSecretKeyBytes = 64;

struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, kSecretKeyBytes> key{};  // libsodium's form: seed, then public key

  [[nodiscard]] PublicKey public_key() const;
};

// A new random key pair with a random key id.
[[nodiscard]] SecretKey generate_key();

// Reads the text of a minisign secret key file that is not encrypted
// (`minisign -G -W`), its checksum checked; an encrypted one is refused
// (sign_key_invalid), since the tool reads no password.
[[nodiscard]] vorlane_model::error::Result<SecretKey> parse_secret_key_file(std::string_view text);

// A secret key file as `minisign -G -W` writes one.
[[nodiscard]] std::string secret_key_file(const SecretKey& key);

// The prehashed signature of the file whose BLAKE2b-512 is `hash`.
[[nodiscard]] Signature sign_hash(const SecretKey& key, const Hash& hash,
                                  std::string_view trusted_comment,
                                  std::string_view untrusted_comment =
                                      "signature from minisign "
                                      "secret key");

}  // namespace vorlane_updater::minisign
