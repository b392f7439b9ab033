#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlane_modules::zip {

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// One central-directory record, as the archive states it.
struct ZipEntry {
  std::string name;   // the raw name bytes, no decoding
  std::string extra;  // the raw extra-field data of the central record
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  [[nodiscard]] bool encrypted() const { return (flags & 0x0001U) != 0; }
  [[nodiscard]] bool has_data_descriptor() const { return (flags & 0x0008U) != 0; }
  // The Unix mode (file type and permission bits) of an entry made on a Unix
  // system, kept in the upper half of the external attributes; none otherwise.
  [[nodiscard]] std::optional<std::uint32_t> unix_mode() const;
  // The MS-DOS directory attribute.
  [[nodiscard]] bool dos_directory() const { return (external_attributes & 0x10U) != 0; }
};

}  // namespace vorlane_modules::zip
