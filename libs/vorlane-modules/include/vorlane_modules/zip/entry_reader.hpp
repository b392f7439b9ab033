#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "vorlane_modules/zip/zip_entry.hpp"
#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::zip {

class Inflater;

// The content of one entry, read in the caller's loop. The first read checks
// the local header against the central record (name, flags, method, sizes,
// CRC-32, no extra field); content is never produced past the declared size;
// the read that reaches the end checks the size, the CRC-32 and the data
// descriptor, and only then answers 0. A refusal is answered again to every
// later read. Reads the archive's descriptor, which must stay open while this
// reader is used.
class EntryReader {
 public:
  EntryReader(int file, ZipEntry entry, std::uint64_t data_end);
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  [[nodiscard]] const ZipEntry& entry() const { return entry_; }
  // Up to `buffer.size()` bytes of content; 0 once the whole entry was read
  // and checked (and for an empty buffer).
  [[nodiscard]] ZipResult<std::size_t> read(std::span<std::byte> buffer);

 private:
  ZipResult<std::size_t> read_once(std::span<std::byte> buffer);
  ZipResult<void> start();
  ZipResult<std::size_t> read_stored(std::span<std::byte> buffer);
  ZipResult<std::size_t> read_deflated(std::span<std::byte> buffer);
  ZipResult<void> finish();
  ZipResult<void> check_descriptor() const;

  int file_;
  ZipEntry entry_;
  std::uint64_t data_end_;  // the content and its descriptor end at or before this
  std::uint64_t data_offset_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::unique_ptr<Inflater> inflater_;
  std::optional<ZipError> failure_;
};

}  // namespace vorlane_modules::zip
