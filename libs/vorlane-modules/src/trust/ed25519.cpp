#include "vorlane_modules/trust/ed25519.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "sodium_ready.hpp"

namespace vorlane_modules::trust {

void detail::ensure_sodium_ready() {
  // sodium_init picks the fastest implementations for this processor; it is
  // idempotent and fails only without an entropy source, which nothing here
  // could recover from.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

namespace {

using detail::ensure_sodium_ready;

using Point = std::array<std::uint8_t, crypto_core_ed25519_BYTES>;

// The neutral element's encoding: y = 1, x = 0.
constexpr Point kIdentity = {1};

// libsodium decodes y modulo p and ignores the sign of x = 0, so a point
// with two encodings would pass its decoder twice; re-encoding and comparing
// keeps only the canonical one.
bool is_canonical_point(const Point& point) {
  Point same{};
  if (crypto_core_ed25519_add(same.data(), point.data(), kIdentity.data()) != 0) return false;
  return same == point;
}

// The small-order points are exactly those that [8]P sends to the identity;
// three doublings decide it without a list of encodings to keep right.
bool has_small_order(const Point& point) {
  Point multiple = point;
  for (int doubling = 0; doubling < 3; ++doubling) {
    if (crypto_core_ed25519_add(multiple.data(), multiple.data(), multiple.data()) != 0)
      return false;
  }
  return multiple == kIdentity;
}

}  // namespace

PublicKey::PublicKey(std::span<const std::uint8_t, kPublicKeyBytes> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

vorlane_model::error::Result<PublicKey> public_key(std::span<const std::uint8_t> bytes) {
  ensure_sodium_ready();
  if (bytes.size() != kPublicKeyBytes)
    return vorlane_model::error::fail("invalid_public_key", "Некорректный публичный ключ");
  Point point{};
  std::ranges::copy(bytes, point.begin());
  if (!is_canonical_point(point))
    return vorlane_model::error::fail("invalid_public_key", "Некорректный публичный ключ");
  if (has_small_order(point))
    return vorlane_model::error::fail("invalid_public_key", "Недопустимый публичный ключ");
  return PublicKey(std::span<const std::uint8_t, kPublicKeyBytes>(point));
}

bool verify_strict(const PublicKey& key, Signature signature, std::string_view message) {
  ensure_sodium_ready();
  // libsodium's default build refuses S >= L and a small-order R and
  // compares the encodings without the cofactor: the strict rule itself.
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.bytes().data()) == 0;
}

}  // namespace vorlane_modules::trust
