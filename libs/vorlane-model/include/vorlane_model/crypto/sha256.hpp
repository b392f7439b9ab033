#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlane_model::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256 for files read in chunks (checksum loops test their
// cancel token between chunks, so the digest cannot take the whole input at
// once). Feed with `update`, then call `finish` once; the object is then
// spent. Not shareable between threads while in use. Where the processor
// has the SHA extensions they run the rounds, an order of magnitude faster
// than libsodium's portable code, which serves everywhere else.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  [[nodiscard]] Sha256Digest finish();
  // The digest as 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string finish_hex();

 private:
  // crypto_hash_sha256_state, or the state of the hardware rounds; kept
  // opaque so that users need no sodium header.
  alignas(16) std::array<std::uint8_t, 128> state_;
  bool hardware_;
};

[[nodiscard]] Sha256Digest sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace vorlane_model::crypto
