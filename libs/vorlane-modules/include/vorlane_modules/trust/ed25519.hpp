#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::trust {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using Signature = std::span<const std::uint8_t, kSignatureBytes>;

// An Ed25519 public key that `public_key` accepted: the canonical compressed
// encoding of a curve point that is not of small order. Only `public_key`
// makes one, so holding one means the checks were made.
class PublicKey {
 public:
  [[nodiscard]] const std::array<std::uint8_t, kPublicKeyBytes>& bytes() const { return bytes_; }

  friend bool operator==(const PublicKey&, const PublicKey&) = default;

 private:
  friend vorlane_model::error::Result<PublicKey> public_key(std::span<const std::uint8_t> bytes);
  explicit PublicKey(std::span<const std::uint8_t, kPublicKeyBytes> bytes);

  std::array<std::uint8_t, kPublicKeyBytes> bytes_{};
};

// Turns 32 bytes into a verification key. Another length, or bytes that are
// not the canonical encoding of a curve point: `invalid_public_key`
// "Некорректный публичный ключ"; a point of small order: `invalid_public_key`
// "Недопустимый публичный ключ". The two are told apart here, before
// libsodium (which folds them into one refusal) ever sees the key.
[[nodiscard]] vorlane_model::error::Result<PublicKey> public_key(
    std::span<const std::uint8_t> bytes);

// Strict Ed25519 (RFC 8032) without the cofactor: S below the group order,
// R not of small order, and [S]B - [k]A encoding to R byte for byte.
[[nodiscard]] bool verify_strict(const PublicKey& key, Signature signature,
                                 std::string_view message);

}  // namespace vorlane_modules::trust
