/*
 * Lists the entry names in a ZIP archive's central directory without unpacking anything. The end
 * record, or the ZIP64 one when a field is saturated, gives the directory's place, size and entry
 * count. These are checked against the caller's limit and each other before a buffered cursor
 * walks the records in order. Each result holds the raw name and, where an extra field supplies
 * one, a Unicode path.
 */
#include "vorlane_modules/zip/central_names.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "vorlane_model/fs/file_system.hpp"
#include "zip/end_record.hpp"
#include "zip/le_bytes.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {
namespace {

constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kReadStep = 65536;
constexpr std::uint16_t kUnicodePathTag = 0x7075;
constexpr std::size_t kUnicodePathHeader = 5;  // version and the CRC-32 of the stored name

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The ZIP64 end record that the locator right before the end record names.
ZipResult<Directory> zip64_directory(int file, const EndRecord& end) {
  // The locator takes the 20 bytes just before the end record; an earlier position leaves no room
  // for it, and the subtraction below would wrap.
  if (end.position < kZip64LocatorSize) return zip_fail(ZipFault::unsupported_structure);
  auto locator = read_exact_at(file, end.position - kZip64LocatorSize, kZip64LocatorSize);
  if (!locator) return std::unexpected(locator.error());
  if (le32(*locator, 0) != kZip64LocatorSignature || le32(*locator, 4) != 0) {
    return zip_fail(ZipFault::unsupported_structure);
  }
  auto record = read_exact_at(file, le64(*locator, 8), kZip64EndRecordSize);
  if (!record) return std::unexpected(record.error());
  // Both disk numbers must be zero and the entry count on this disk must equal the total, which
  // rules out split archives.
  const bool one_disk =
      le32(*record, 16) == 0 && le32(*record, 20) == 0 && le64(*record, 24) == le64(*record, 32);
  if (le32(*record, 0) != kZip64EndRecordSignature || !one_disk) {
    return zip_fail(ZipFault::unsupported_structure);
  }
  // The record stores size at 40 and offset at 48, the reverse of the order in Directory.
  return Directory{le64(*record, 32), le64(*record, 48), le64(*record, 40)};
}

ZipResult<Directory> directory_of(int file) {
  auto status = vorlane_model::fs::file_system().fstat(file);
  if (!status) {
    return std::unexpected(
        ZipError{ZipFault::io, vorlane_model::error::AppError::from_errno(status.error())});
  }
  auto end = find_end_record(file, static_cast<std::uint64_t>(status->st_size),
                             ArchiveTail::trailing_bytes_allowed);
  if (!end) return std::unexpected(end.error());
  // One field at its maximum is enough to switch to ZIP64, and then all three values come from the
  // ZIP64 record, not just the saturated one.
  const bool zip64 = end->entries == kMax16 || end->disk_entries == kMax16 ||
                     end->directory_size == kMax32 || end->directory_offset == kMax32;
  if (zip64) return zip64_directory(file, *end);
  if (end->this_disk != 0 || end->directory_disk != 0 || end->disk_entries != end->entries) {
    return zip_fail(ZipFault::unsupported_structure);
  }
  return Directory{end->entries, end->directory_offset, end->directory_size};
}

// The directory read front to back in steps of 64 KiB, so that one record
// (at most 46 bytes and three 64 KiB fields) is all it ever holds at once.
class DirectoryCursor {
 public:
  DirectoryCursor(int file, const Directory& directory)
      : file_(file), next_(directory.offset), end_(directory.offset + directory.size) {}

  // The next `count` bytes, valid until the next call; `bad_central_record`
  // when the directory ends first.
  ZipResult<std::string_view> take(std::size_t count) {
    // With 10 unread bytes and 46 wanted, 36 are missing: the used front is dropped and at least
    // 36 bytes are read. Dropping and appending can move the text, which is why earlier views
    // become invalid.
    if (buffer_.size() - at_ < count) {
      buffer_.erase(0, at_);
      at_ = 0;
      const std::size_t missing = count - buffer_.size();
      if (missing > end_ - next_) return zip_fail(ZipFault::bad_central_record);
      // A normal refill reads 64 KiB, a larger shortage is read in one go, and neither passes the
      // directory's end.
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(end_ - next_, std::max(missing, kReadStep)));
      auto more = read_exact_at(file_, next_, want);
      if (!more) return std::unexpected(more.error());
      buffer_ += *more;
      next_ += want;
    }
    const std::string_view bytes(buffer_.data() + at_, count);
    at_ += count;
    return bytes;
  }

 private:
  int file_;
  std::uint64_t next_;  // the first directory byte not yet read
  std::uint64_t end_;
  std::string buffer_;
  std::size_t at_ = 0;
};

// Walks the extra fields, each a 2-byte tag, a 2-byte size and its data. A Unicode path field of
// size 17 yields a 12-byte name after its 5-byte header; any other field of that size moves the
// walk on by 21. A field running past the end stops the search with no name, and the archive is
// not refused for it.
std::optional<std::string> unicode_path(std::string_view extra) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t tag = le16(extra, at);
    const std::size_t size = le16(extra, at + 2);
    if (extra.size() - at - 4 < size) return std::nullopt;
    const std::string_view data = extra.substr(at + 4, size);
    // The size test comes before data[0], which would be out of bounds for an empty field.
    if (tag == kUnicodePathTag && size >= kUnicodePathHeader && data[0] == 1) {
      return std::string(data.substr(kUnicodePathHeader));
    }
    at += 4 + size;
  }
  return std::nullopt;
}

ZipResult<CentralName> next_name(DirectoryCursor& cursor) {
  auto fixed = cursor.take(kCentralRecordSize);
  if (!fixed) return std::unexpected(fixed.error());
  if (le32(*fixed, 0) != kCentralRecordSignature) return zip_fail(ZipFault::bad_central_record);
  // The three lengths are copied out now because the next take invalidates the view they are read
  // from.
  const std::size_t name_size = le16(*fixed, 28);
  const std::size_t extra_size = le16(*fixed, 30);
  const std::size_t comment_size = le16(*fixed, 32);
  CentralName entry;
  auto name = cursor.take(name_size);
  if (!name) return std::unexpected(name.error());
  entry.raw = std::string(*name);
  auto extra = cursor.take(extra_size);
  if (!extra) return std::unexpected(extra.error());
  entry.unicode_path = unicode_path(*extra);
  // The comment is not kept, but it must be taken so that the cursor stands at the next record.
  auto comment = cursor.take(comment_size);
  if (!comment) return std::unexpected(comment.error());
  return entry;
}

}  // namespace

ZipResult<std::vector<CentralName>> read_central_names(int file, std::size_t max_entries) {
  auto directory = directory_of(file);
  if (!directory) return std::unexpected(directory.error());
  // The count comes from the file and ZIP64 makes it 64 bits wide, so the caller's limit applies
  // before memory is reserved.
  if (directory->entries > max_entries) return zip_fail(ZipFault::limit);
  // Every record takes its fixed 46 bytes, so a count the directory cannot
  // hold is refused before anything is reserved for it.
  if (directory->entries > directory->size / kCentralRecordSize ||
      directory->offset > std::numeric_limits<std::uint64_t>::max() - directory->size) {
    return zip_fail(ZipFault::bad_central_record);
  }
  std::vector<CentralName> names;
  names.reserve(static_cast<std::size_t>(directory->entries));
  // The cursor adds offset and size to find its end; the check above has ruled out overflow in
  // that sum.
  DirectoryCursor cursor(file, *directory);
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    auto name = next_name(cursor);
    if (!name) return std::unexpected(name.error());
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace vorlane_modules::zip
