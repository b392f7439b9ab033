#pragma once

#include <chrono>
#include <cstddef>

#include "vorlane_modules/trust/detached_signature.hpp"

namespace vorlane_modules::catalog {

// Catalog documents above this size are neither downloaded nor read.
inline constexpr std::size_t kMaxCatalogBytes = 8'388'608;
inline constexpr std::size_t kMaxCatalogEntries = 4'096;
// A signature file larger than the trust store reads is not downloaded.
inline constexpr std::size_t kMaxCatalogSignatureBytes = trust::kMaxSignatureFileBytes;
// How long a refresh waits for the module operation lock before it stores
// its catalog: as long as one of its requests may take. A prepared Core
// update holds that lock until it is installed or dropped, and a refresh
// nobody can cancel must not wait for that on a pool thread.
inline constexpr std::chrono::milliseconds kCatalogLockWait{15'000};

}  // namespace vorlane_modules::catalog
