#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::zip {

// Record signatures and fixed sizes of the PKWARE format.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
inline constexpr std::uint16_t kZip64ExtraTag = 0x0001;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralRecordSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kMaxCommentSize = 65535;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFU;
inline constexpr std::uint16_t kMax16 = 0xFFFFU;

// Reads exactly `size` bytes at `offset` through the file-system seam; a
// file that ends first is `truncated`.
[[nodiscard]] ZipResult<std::string> read_exact_at(int file, std::uint64_t offset,
                                                   std::size_t size);

}  // namespace vorlane_modules::zip
