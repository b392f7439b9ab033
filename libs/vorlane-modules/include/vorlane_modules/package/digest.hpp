#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::package {

struct Digest {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// One read of at most `buffer.size()` bytes; 0 at the end of the input.
using ByteReader = std::function<vorlane_model::error::Result<std::size_t>(std::span<std::byte>)>;

// Streams everything `read` yields through SHA-256 in 65,536-byte reads,
// failing with module_oversize "Размер модуля превышен" once more than
// `limit` bytes came.
[[nodiscard]] vorlane_model::error::Result<Digest> digest(const ByteReader& read,
                                                          std::uint64_t limit);

// The digest of an open file from its current offset to its end, with the
// limit of `digest`.
[[nodiscard]] vorlane_model::error::Result<Digest> digest_open_file(int fd, std::uint64_t limit);

// The digest of a whole package file, at most 256 MiB.
[[nodiscard]] vorlane_model::error::Result<Digest> hash_file(const std::filesystem::path& path);

}  // namespace vorlane_modules::package
