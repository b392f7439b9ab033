/*
 * Opens an archive by loading its whole central directory into memory, then hands out readers for
 * single entries. open() locates the end record, applies the caller's limits, parses the records
 * in order and indexes them by name; an archive that fails any step yields no reader. find() and
 * open_entry() then work from entries_ and by_name_, and entry data is first touched by the
 * EntryReader they lead to.
 */
#include "vorlane_modules/zip/zip_reader.hpp"

#include <algorithm>
#include <utility>

#include "vorlane_model/fs/file_system.hpp"
#include "zip/end_record.hpp"
#include "zip/le_bytes.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {
namespace {

// Host code in the high byte of version_made_by; unix_mode() trusts the upper attribute bits only
// under this value.
constexpr unsigned kUnixHost = 3;

// One disk, no ZIP64, and the directory right before the end record.
ZipResult<EndRecord> plain_end_record(int file, std::uint64_t file_size) {
  auto end = find_end_record(file, file_size);
  if (!end) return end;
  const bool one_disk =
      end->this_disk == 0 && end->directory_disk == 0 && end->disk_entries == end->entries;
  // ZIP64 marks its sizes with all-ones fields; this reader does not follow them.
  const bool zip64 = end->directory_size == kMax32 || end->directory_offset == kMax32;
  // Widening to 64 bits keeps the sum from wrapping. A directory at 1000 of 200 bytes needs its
  // end record at 1200, so bytes put before the archive or between the two are refused.
  const bool in_place = std::uint64_t{end->directory_offset} + end->directory_size == end->position;
  if (!one_disk || zip64 || !in_place) return zip_fail(ZipFault::unsupported_structure);
  return end;
}

// Parses the central record at `at`, advancing `at` past it.
ZipResult<ZipEntry> parse_central_record(std::string_view directory, std::size_t& at) {
  // `at` never passes directory.size(), so the subtraction cannot wrap, and the size test must
  // come first because le32() does not check bounds.
  if (directory.size() - at < kCentralRecordSize ||
      le32(directory, at) != kCentralRecordSignature) {
    return zip_fail(ZipFault::bad_central_record);
  }
  ZipEntry entry;
  entry.version_made_by = le16(directory, at + 4);
  entry.flags = le16(directory, at + 8);
  entry.method = le16(directory, at + 10);
  entry.crc32 = le32(directory, at + 16);
  entry.compressed_size = le32(directory, at + 20);
  entry.uncompressed_size = le32(directory, at + 24);
  const std::size_t name_size = le16(directory, at + 28);
  const std::size_t extra_size = le16(directory, at + 30);
  const std::size_t comment_size = le16(directory, at + 32);
  const std::uint16_t first_disk = le16(directory, at + 34);
  entry.external_attributes = le32(directory, at + 38);
  entry.local_header_offset = le32(directory, at + 42);
  const bool zip64 = entry.compressed_size == kMax32 || entry.uncompressed_size == kMax32 ||
                     entry.local_header_offset == kMax32;
  if (first_disk != 0 || zip64) return zip_fail(ZipFault::unsupported_structure);
  const std::size_t variable = name_size + extra_size + comment_size;
  // The three lengths come from the archive, so they are checked against the bytes left before any
  // is used to slice the directory.
  if (directory.size() - at - kCentralRecordSize < variable) {
    return zip_fail(ZipFault::bad_central_record);
  }
  at += kCentralRecordSize;
  entry.name = std::string(directory.substr(at, name_size));
  entry.extra = std::string(directory.substr(at + name_size, extra_size));
  at += variable;
  return entry;
}

}  // namespace

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  if ((version_made_by >> 8) != kUnixHost) return std::nullopt;
  return external_attributes >> 16;
}

ZipResult<ZipReader> ZipReader::open(vorlane_model::fs::UniqueFd file, const ZipLimits& limits) {
  auto status = vorlane_model::fs::file_system().fstat(file.get());
  if (!status)
    return std::unexpected(
        ZipError{ZipFault::io, vorlane_model::error::AppError::from_errno(status.error())});
  auto end = plain_end_record(file.get(), static_cast<std::uint64_t>(status->st_size));
  if (!end) return std::unexpected(end.error());
  // The limits are applied before the directory is read and the entry list reserved, so an
  // archive's stated sizes cannot force a large allocation beyond them.
  if (end->entries > limits.max_entries ||
      end->directory_size > limits.max_central_directory_bytes) {
    return zip_fail(ZipFault::limit);
  }
  auto directory = read_exact_at(file.get(), end->directory_offset, end->directory_size);
  if (!directory) return std::unexpected(directory.error());

  ZipReader reader;
  reader.central_directory_offset_ = end->directory_offset;
  reader.entries_.reserve(end->entries);
  std::size_t at = 0;
  for (std::size_t i = 0; i < end->entries; ++i) {
    auto entry = parse_central_record(*directory, at);
    if (!entry) return std::unexpected(entry.error());
    // The fixed part of a local header must end at or before the directory; EntryReader checks the
    // name and data later.
    if (entry->local_header_offset + kLocalHeaderSize > end->directory_offset) {
      return zip_fail(ZipFault::bad_central_record);
    }
    // For a duplicate name try_emplace keeps the first index, so find() returns the earliest entry
    // while later ones stay reachable by index.
    reader.by_name_.try_emplace(entry->name, i);
    reader.entries_.push_back(std::move(*entry));
  }
  // The stated entry count must use up the directory exactly; leftover bytes mean that count and
  // size disagree.
  if (at != directory->size()) return zip_fail(ZipFault::bad_central_record);
  reader.file_ = std::move(file);
  return reader;
}

std::optional<std::size_t> ZipReader::find(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

ZipResult<EntryReader> ZipReader::open_entry(std::size_t index) const {
  if (index >= entries_.size()) return zip_fail(ZipFault::not_found);
  const ZipEntry& entry = entries_[index];
  if (entry.encrypted()) return zip_fail(ZipFault::encrypted);
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return zip_fail(ZipFault::unsupported_method);
  }
  // The entry reader gets only the descriptor number while this object keeps the UniqueFd, so the
  // ZipReader must outlive it. The directory's offset bounds the entry's data.
  return EntryReader(file_.get(), entry, central_directory_offset_);
}

ZipResult<EntryReader> ZipReader::open_entry(std::string_view name) const {
  auto index = find(name);
  if (!index) return zip_fail(ZipFault::not_found);
  return open_entry(*index);
}

}  // namespace vorlane_modules::zip
