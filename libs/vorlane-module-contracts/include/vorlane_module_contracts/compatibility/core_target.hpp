#pragma once

#include <string_view>

namespace vorlane_module_contracts::compatibility {

// The target triple of this Core build: worker modules must name exactly
// this target in their manifests. The one place it is decided.
#if defined(__x86_64__) && defined(__linux__)
inline constexpr std::string_view kCoreTarget = "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__) && defined(__linux__)
inline constexpr std::string_view kCoreTarget = "aarch64-unknown-linux-gnu";
#else
#error "no Core target triple for this platform"
#endif

}  // namespace vorlane_module_contracts::compatibility
