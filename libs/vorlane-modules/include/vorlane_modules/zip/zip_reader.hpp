#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_modules/zip/entry_reader.hpp"
#include "vorlane_modules/zip/zip_entry.hpp"
#include "vorlane_modules/zip/zip_error.hpp"

namespace vorlane_modules::zip {

// What the reader is willing to hold in memory, tested before it reserves any.
struct ZipLimits {
  std::uint64_t max_central_directory_bytes = 8 * 1024 * 1024;
  std::uint32_t max_entries = 65535;
};

// A strict reader of one ZIP archive (one disk, no ZIP64) through its central
// directory; every read goes through the file-system seam. Entries keep their
// directory order; names are indexed with the first record of a name winning,
// so an archive that repeats a name has fewer names than entries.
class ZipReader {
 public:
  [[nodiscard]] static ZipResult<ZipReader> open(vorlane_model::fs::UniqueFd file,
                                                 const ZipLimits& limits = {});

  [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }
  [[nodiscard]] std::size_t distinct_names() const { return by_name_.size(); }
  [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

  // Refuses an encrypted entry and any method but stored and deflate.
  [[nodiscard]] ZipResult<EntryReader> open_entry(std::size_t index) const;
  [[nodiscard]] ZipResult<EntryReader> open_entry(std::string_view name) const;

 private:
  ZipReader() = default;

  vorlane_model::fs::UniqueFd file_;
  std::uint64_t central_directory_offset_ = 0;
  std::vector<ZipEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

}  // namespace vorlane_modules::zip
