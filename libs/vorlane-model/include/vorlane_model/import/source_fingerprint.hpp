#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vorlane_model::import {

// The identity of one prepared source file, to notice files that changed
// between staging and reading.
struct SourceFingerprint {
  std::filesystem::path path;
  // 64 lower-case hexadecimal digits, compared byte for byte.
  std::string sha256;
  std::uint64_t bytes = 0;

  // Equal sizes, byte-equal checksums and paths equal component by
  // component: repeated separators, "." components other than a leading one
  // and a trailing separator do not count; letter case does; the file system
  // is not consulted.
  friend bool operator==(const SourceFingerprint& lhs, const SourceFingerprint& rhs);
};

// Equal lengths and pairwise equal elements in order.
[[nodiscard]] bool same_fingerprints(std::span<const SourceFingerprint> lhs,
                                     std::span<const SourceFingerprint> rhs);

}  // namespace vorlane_model::import
