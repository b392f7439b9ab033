#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_updater/minisign_key.hpp"
#include "vorlane_updater/minisign_signature.hpp"

namespace vorlane_updater::minisign {

inline constexpr std::size_t kHashBytes = 64;
using Hash = std::array<std::uint8_t, kHashBytes>;

// The BLAKE2b-512 of a file, read in 64 KiB pieces through the fs seam;
// a file longer than `limit` bytes is refused (signature_error()).
[[nodiscard]] vorlane_model::error::Result<Hash> hash_file(const std::filesystem::path& path,
                                                           std::uint64_t limit);

// What a verification demands besides the key.
struct Expectation {
  // The trusted comment must be exactly this text when given.
  std::optional<std::string> trusted_comment;
};

// Verifies `signature` over the file whose hash is `hash`: the key id must
// be `key`'s, the file signature must verify over the hash, and the global
// signature over the file signature and the trusted comment; then the
// expectation. Any failure is signature_error(). Answers the trusted comment.
[[nodiscard]] vorlane_model::error::Result<std::string> verify_hash(const PublicKey& key,
                                                                    const Signature& signature,
                                                                    const Hash& hash,
                                                                    const Expectation& expected);

// The same over a file, hashed as it is read (never held whole).
[[nodiscard]] vorlane_model::error::Result<std::string> verify_file(
    const PublicKey& key, const Signature& signature, const std::filesystem::path& path,
    std::uint64_t limit, const Expectation& expected = {});

// The same over bytes in memory.
[[nodiscard]] vorlane_model::error::Result<std::string> verify_bytes(
    const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> bytes,
    const Expectation& expected = {});

}  // namespace vorlane_updater::minisign
