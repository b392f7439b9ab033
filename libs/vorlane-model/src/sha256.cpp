#include "vorlane_model/crypto/sha256.hpp"

#include <sodium.h>

#include "sodium_ready.hpp"
#include "vorlane_model/encoding/hex.hpp"

namespace vorlane_model::crypto {

namespace {

static_assert(sizeof(crypto_hash_sha256_state) <= 128);

crypto_hash_sha256_state* as_state(std::array<std::uint8_t, 128>& storage) {
  return reinterpret_cast<crypto_hash_sha256_state*>(storage.data());
}

}  // namespace

Sha256::Sha256() {
  detail::ensure_sodium_ready();
  crypto_hash_sha256_init(as_state(state_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(as_state(state_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(as_state(state_), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(as_state(state_), digest.data());
  return digest;
}

std::string Sha256::finish_hex() {
  return encoding::to_hex_lower(finish());
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string sha256_hex(std::string_view bytes) {
  return encoding::to_hex_lower(sha256(bytes));
}

}  // namespace vorlane_model::crypto
