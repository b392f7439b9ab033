/*
 * Computes BLAKE2b-512 with libsodium over pieces given to update(), keeping the running state in
 * a plain byte array that sodium_state() views as libsodium's type.
 */
#include "vorlane_updater/blake2b_stream.hpp"

#include <sodium.h>

#include "vorlane_model/crypto/sodium_ready.hpp"

namespace vorlane_updater::minisign {

namespace {

// The cast below relies on libsodium's state fitting into the 384-byte array.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 384);
static_assert(alignof(crypto_generichash_blake2b_state) <= 64);

crypto_generichash_blake2b_state* sodium_state(std::array<std::uint8_t, 384>& state) {
  return reinterpret_cast<crypto_generichash_blake2b_state*>(state.data());
}

}  // namespace

Blake2bStream::Blake2bStream() {
  vorlane_model::detail::ensure_sodium_ready();
  crypto_generichash_blake2b_init(sodium_state(state_), nullptr, 0, kHashBytes);
}

void Blake2bStream::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_blake2b_update(sodium_state(state_), bytes.data(), bytes.size());
}

// Ends the stream: libsodium's state takes no more input after the final call.
Hash Blake2bStream::finish() {
  Hash hash{};
  crypto_generichash_blake2b_final(sodium_state(state_), hash.data(), hash.size());
  return hash;
}

}  // namespace vorlane_updater::minisign
