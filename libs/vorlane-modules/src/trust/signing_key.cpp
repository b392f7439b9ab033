/*
 * Holds an Ed25519 key pair derived from a seed and signs tagged payloads with it. The tag and
 * payload are joined by message() before signing, and the verifier must join them the same way. A
 * signature file wraps the Base64 signature and its key id in compact JSON.
 */
#include "vorlane_modules/trust/signing_key.hpp"

#include <sodium.h>

#include "sodium_ready.hpp"
#include "vorlane_model/encoding/base64.hpp"
#include "vorlane_modules/trust/detached_signature.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"

namespace vorlane_modules::trust {

static_assert(crypto_sign_SEEDBYTES == kSeedBytes);
static_assert(crypto_sign_SECRETKEYBYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

SigningKey::SigningKey(std::span<const std::uint8_t, kSeedBytes> seed) {
  // libsodium must be initialised before any of its other calls, also when a seed is supplied
  // directly.
  detail::ensure_sodium_ready();
  crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

SigningKey SigningKey::generate() {
  detail::ensure_sodium_ready();
  std::array<std::uint8_t, kSeedBytes> seed{};
  randombytes_buf(seed.data(), seed.size());
  SigningKey key(seed);
  // The key pair is already derived, so this local copy of the seed is wiped before it leaves
  // scope.
  sodium_memzero(seed.data(), seed.size());
  return key;
}

SigningKey::~SigningKey() {
  sodium_memzero(secret_key_.data(), secret_key_.size());
}

std::string SigningKey::public_key_base64() const {
  return vorlane_model::encoding::base64_encode(public_key_);
}

std::span<const std::uint8_t, kSeedBytes> SigningKey::seed() const {
  // libsodium's 64-byte secret key is the 32-byte seed followed by the public key, so its first
  // half is the seed. The span points into this object and must not outlive it.
  return std::span<const std::uint8_t, kSeedBytes>(secret_key_.data(), kSeedBytes);
}

std::vector<std::uint8_t> SigningKey::sign(std::string_view tag, std::string_view payload) const {
  const std::string signed_message = message(tag, payload);
  std::vector<std::uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(signed_message.data()),
                       signed_message.size(), secret_key_.data());
  return signature;
}

std::string SigningKey::signature_file(std::string_view key_id, std::string_view tag,
                                       std::string_view payload) const {
  const DetachedSignature file{std::string(key_id),
                               vorlane_model::encoding::base64_encode(sign(tag, payload))};
  return vorlane_model::json::to_compact(file);
}

}  // namespace vorlane_modules::trust
