#pragma once

#include <cstddef>

#include "vorlane_modules/trust/detached_signature.hpp"

namespace vorlane_modules::catalog {

// Catalog documents above this size are neither downloaded nor read.
inline constexpr std::size_t kMaxCatalogBytes = 8'388'608;
inline constexpr std::size_t kMaxCatalogEntries = 4'096;
// A signature file larger than the trust store reads is not downloaded.
inline constexpr std::size_t kMaxCatalogSignatureBytes = trust::kMaxSignatureFileBytes;

}  // namespace vorlane_modules::catalog
