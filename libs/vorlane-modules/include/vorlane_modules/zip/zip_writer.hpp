#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"

namespace vorlane_modules::zip {

enum class ZipMethod : std::uint16_t { stored = 0, deflate = 8 };

struct ZipEntryOptions {
  std::string name;
  ZipMethod method = ZipMethod::deflate;
  std::uint32_t mode = 0100644;  // Unix file type and permission bits
  // An entry that may reach 4 GiB gets ZIP64 sizes in its local header and
  // data descriptor; one without this flag is refused when it gets there.
  bool may_exceed_4gib = false;
};

class Deflater;

// Writes a ZIP archive from the start of an empty file, one entry at a time
// from the caller's loop: begin, chunk..., finish; close writes the central
// directory. Entries carry their Unix mode and a data descriptor (the sizes
// are known only at the end); ZIP64 records are written when offsets or sizes
// pass 4 GiB or there are 65,535 entries or more. Writes go through the
// file-system seam; flushing the file and putting it in place is the
// caller's.
class ZipWriter {
 public:
  explicit ZipWriter(vorlane_model::fs::UniqueFd file);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  [[nodiscard]] vorlane_model::error::Result<void> begin(ZipEntryOptions options);
  [[nodiscard]] vorlane_model::error::Result<void> chunk(std::span<const std::byte> bytes);
  [[nodiscard]] vorlane_model::error::Result<void> chunk(std::string_view bytes);
  [[nodiscard]] vorlane_model::error::Result<void> finish();
  // begin, one chunk and finish.
  [[nodiscard]] vorlane_model::error::Result<void> add(ZipEntryOptions options,
                                                       std::string_view content);
  // Writes the central directory and the end records and hands the file back.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::fs::UniqueFd> close();

 private:
  struct Written {
    ZipEntryOptions options;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t offset = 0;
  };

  vorlane_model::error::Result<void> emit(std::string_view bytes);
  vorlane_model::error::Result<void> flush_buffer();
  vorlane_model::error::Result<void> drain(int flush);

  vorlane_model::fs::UniqueFd file_;
  std::string buffer_;
  std::uint64_t offset_ = 0;  // bytes emitted so far
  std::vector<Written> done_;
  std::unique_ptr<Written> open_;
  std::unique_ptr<Deflater> deflater_;
};

}  // namespace vorlane_modules::zip
