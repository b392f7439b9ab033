/*
 * Computes SHA-256 piece by piece or in one call, with one of two backends: block rounds on the
 * processor's SHA extensions where they are detected, libsodium elsewhere. The constructor makes
 * the choice once, and later calls must follow the same flag, because each backend keeps its own
 * state layout in the same 128-byte storage. The one-call helpers run a fresh hasher through
 * update and finish.
 */
#include "vorlane_model/crypto/sha256.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "sha256_blocks.hpp"
#include "vorlane_model/crypto/sodium_ready.hpp"
#include "vorlane_model/encoding/hex.hpp"

namespace vorlane_model::crypto {

namespace {

// A state that outgrew the shared storage would stop the build here instead of overrunning the
// array.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);

crypto_hash_sha256_state* as_state(std::array<std::uint8_t, 128>& storage) {
  return reinterpret_cast<crypto_hash_sha256_state*>(storage.data());
}

// What the hardware rounds keep between updates.
struct BlockState {
  std::uint32_t words[8];
  std::uint64_t length;  // bytes fed so far
  // Only the first length % 64 bytes count; the rest are stale or never set.
  std::uint8_t pending[64];
};
static_assert(sizeof(BlockState) <= 128);

BlockState* as_blocks(std::array<std::uint8_t, 128>& storage) {
  return reinterpret_cast<BlockState*>(storage.data());
}

void start_blocks(BlockState& state) {
  constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state.words, kInitial, sizeof kInitial);
  state.length = 0;
}

void feed_blocks(BlockState& state, const std::uint8_t* data, std::size_t size) {
  const std::size_t used = state.length % 64;
  state.length += size;
  if (used != 0) {
    // With 60 bytes pending and 10 arriving, 4 complete the block, which is hashed, and the other
    // 6 end up as the new pending bytes.
    const std::size_t take = std::min<std::size_t>(64 - used, size);
    std::memcpy(state.pending + used, data, take);
    data += take;
    size -= take;
    if (used + take < 64) return;
    detail::sha256_blocks(state.words, state.pending, 1);
  }
  // Whole blocks are hashed straight from the input without a copy; only the remainder is kept.
  detail::sha256_blocks(state.words, data, size / 64);
  std::memcpy(state.pending, data + size / 64 * 64, size % 64);
}

// The padding: a one bit, zeros, and the length in bits as a big-endian
// 64-bit number closing the last block.
Sha256Digest finish_blocks(BlockState& state) {
  const std::size_t used = state.length % 64;
  std::uint8_t tail[128] = {};
  std::memcpy(tail, state.pending, used);
  tail[used] = 0x80;
  // The marker byte and the length take 9 bytes: 55 pending bytes still fit one block, 56 need a
  // second.
  const std::size_t size = used + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = state.length * 8;
  for (std::size_t i = 0; i < 8; ++i)
    tail[size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  detail::sha256_blocks(state.words, tail, size / 64);
  Sha256Digest digest{};
  // Words go out high byte first: byte 5 comes from word 1, shifted right by 16.
  for (std::size_t i = 0; i < 32; ++i)
    digest[i] = static_cast<std::uint8_t>(state.words[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

}  // namespace

Sha256::Sha256() : hardware_(detail::has_sha_extensions()) {
  if (hardware_) {
    start_blocks(*as_blocks(state_));
    return;
  }
  vorlane_model::detail::ensure_sodium_ready();
  crypto_hash_sha256_init(as_state(state_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (hardware_) {
    feed_blocks(*as_blocks(state_), bytes.data(), bytes.size());
    return;
  }
  crypto_hash_sha256_update(as_state(state_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Padding is hashed into the running state, so the hasher cannot be fed or finished again
// afterwards.
Sha256Digest Sha256::finish() {
  if (hardware_) return finish_blocks(*as_blocks(state_));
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
