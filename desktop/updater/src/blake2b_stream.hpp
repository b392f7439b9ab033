/*
 * Wraps libsodium's incremental BLAKE2b: construct, call update() for each piece in order, then
 * finish() once.
 */
#pragma once

#include <sodium.h>

#include <span>

#include "vorlane_model/crypto/sodium_ready.hpp"
#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_updater::minisign {

// BLAKE2b-512 of a stream, fed piece by piece.
class Blake2bStream {
 public:
  Blake2bStream() {
    vorlane_model::detail::ensure_sodium_ready();
    // No key, so this is the plain hash; the output length is fixed here and must equal the one
    // finish() asks for.
    crypto_generichash_blake2b_init(&state_, nullptr, 0, kHashBytes);
  }
  void update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_blake2b_update(&state_, bytes.data(), bytes.size());
  }
  [[nodiscard]] Hash finish() {
    Hash hash{};
    crypto_generichash_blake2b_final(&state_, hash.data(), hash.size());
    return hash;
  }

 private:
  crypto_generichash_blake2b_state state_{};
};

}  // namespace vorlane_updater::minisign
