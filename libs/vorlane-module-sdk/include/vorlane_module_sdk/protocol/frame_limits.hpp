#pragma once

#include <cstddef>

namespace vorlane_module_sdk::protocol {

// The longest line either side sends or takes, its newline included. Both
// sides check before copying or writing, so no line buffer grows past it.
inline constexpr std::size_t kMaxFrameBytes = 1'048'576;

}  // namespace vorlane_module_sdk::protocol
