#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/error/error.hpp"

namespace quillet::core::normalize {

// How keys compare: case folded unless `keep_case`, ASCII punctuation
// dropped under `strip_key`, and for resource files leading separators
// dropped and "/" read as "\".
struct KeyNormalizer {
  bool keep_case = false;
  bool strip_key = false;
  bool resource_paths = false;

  // Appends the normalised key; never fails.
  void normalize_into(std::string_view key, std::string& out) const;
  [[nodiscard]] Result<std::uint64_t> normalized_len(std::string_view key) const;
  [[nodiscard]] Result<std::string> normalize(std::string_view key) const;
};

}  // namespace quillet::core::normalize
