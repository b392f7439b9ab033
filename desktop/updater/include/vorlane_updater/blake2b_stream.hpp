#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vorlane_updater/minisign_verify.hpp"

namespace vorlane_updater::minisign {

// BLAKE2b-512 of a stream, fed piece by piece: the hash a prehashed
// minisign signature signs, taken while a download is written so that
// nothing reads the file again. Feed with `update`, then `finish` once.
class Blake2bStream {
 public:
  Blake2bStream();
  Blake2bStream(const Blake2bStream&) = delete;
  Blake2bStream& operator=(const Blake2bStream&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Hash finish();

 private:
  // crypto_generichash_blake2b_state, kept opaque so that users need no
  // sodium header.
  alignas(64) std::array<std::uint8_t, 384> state_{};
};

}  // namespace vorlane_updater::minisign
