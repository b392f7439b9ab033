#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_modules/package/digest.hpp"
#include "vorlane_modules/zip/zip_reader.hpp"

namespace vorlane_modules::package {

inline constexpr std::uint64_t kMaxManifestBytes = 1048576;
inline constexpr std::uint64_t kMaxSignatureBytes = 4096;

// Everything `read` yields, refused with `too_large` once that is more than
// `limit` bytes; at most `limit + 1` bytes are ever held.
[[nodiscard]] vorlane_model::error::Result<std::string> read_at_most(
    const ByteReader& read, std::uint64_t limit, const vorlane_model::error::AppError& too_large);

// The whole content of the metadata entry `name`, refused with
// module_oversize "Метаданные модуля слишком велики" when it declares or
// yields more than `limit` bytes; at most `limit + 1` bytes are ever held.
[[nodiscard]] vorlane_model::error::Result<std::string> small_entry(const zip::ZipReader& archive,
                                                                    std::string_view name,
                                                                    std::uint64_t limit);

}  // namespace vorlane_modules::package
