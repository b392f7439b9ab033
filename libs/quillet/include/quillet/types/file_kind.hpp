#pragma once

#include <cstdint>

namespace quillet::types {

// A dictionary (keys with article text) or a resource file (resource paths
// with raw bytes).
enum class FileKind : std::uint8_t { Mdx, Mdd };

}  // namespace quillet::types
