/*
 * Writes a ZIP archive front to back without seeking, so each entry's CRC-32 and sizes follow its
 * data in a descriptor. The calls go begin(), chunk() as often as needed, finish() for each entry,
 * then close(); add() does the first three in one go. open_ holds the entry in progress and done_
 * the finished ones, from which close() builds the central directory. All output passes through
 * emit(), whose offset_ supplies the positions recorded in the directory.
 */
#include "vorlane_modules/zip/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_modules/zip/crc32.hpp"
#include "zip/deflater.hpp"
#include "zip/le_bytes.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {

using vorlane_model::error::AppError;
using vorlane_model::error::IoErrorKind;
using vorlane_model::error::Result;

namespace {

constexpr std::size_t kBufferLimit = 65536;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// The high byte, 3, names Unix as the host, which tells readers that the upper half of the
// external attributes is a file mode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;
constexpr std::uint16_t kNeeded = 20;
constexpr std::uint16_t kNeededZip64 = 45;
// The DOS date packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0: 0,
// 1 and 1 give 33. A fixed date keeps the output independent of the clock.
constexpr std::uint16_t kDosDate1980 = (1 << 5) | 1;  // 1980-01-01, time 00:00

// A failure of the caller's order of calls or of a size the format cannot hold.
std::unexpected<AppError> misuse() {
  return std::unexpected(AppError::from_io_kind(IoErrorKind::invalid_data));
}

// Shared by the local header and the central record so that their flags agree, as EntryReader
// demands. A name of pure ASCII needs no UTF-8 flag.
std::uint16_t flags_for(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return kFlagDescriptor | kFlagUtf8;
  }
  return kFlagDescriptor;
}

std::string local_header(const ZipEntryOptions& options) {
  std::string out;
  put32(out, kLocalHeaderSignature);
  put16(out, options.may_exceed_4gib ? kNeededZip64 : kNeeded);
  put16(out, flags_for(options.name));
  put16(out, static_cast<std::uint16_t>(options.method));
  put16(out, 0);
  put16(out, kDosDate1980);
  put32(out, 0);  // CRC-32 and sizes follow in the data descriptor
  put32(out, options.may_exceed_4gib ? kMax32 : 0);
  put32(out, options.may_exceed_4gib ? kMax32 : 0);
  put16(out, options.name.size());
  // Four bytes of tag and length plus two 8-byte sizes make 20; the sizes stay zero here because
  // the descriptor carries them.
  put16(out, options.may_exceed_4gib ? 20 : 0);
  out += options.name;
  if (options.may_exceed_4gib) {
    put16(out, kZip64ExtraTag);
    put16(out, 16);
    put64(out, 0);
    put64(out, 0);
  }
  return out;
}

// Fields too large for 32 bits are all ones in the record and follow in a
// ZIP64 extra field, in the format's order.
std::string central_record(const auto& entry) {
  std::string zip64;
  const auto field32 = [&zip64](std::uint64_t value) -> std::uint64_t {
    // The value 0xFFFFFFFF itself also moves to the extra field, since all ones in the record is
    // the ZIP64 marker. The three calls below fix the order in which the extra field lists its
    // values.
    if (value < kMax32) return value;
    put64(zip64, value);
    return kMax32;
  };
  const std::uint64_t size = field32(entry.uncompressed_size);
  const std::uint64_t compressed = field32(entry.compressed_size);
  const std::uint64_t offset = field32(entry.offset);
  const bool large = !zip64.empty() || entry.options.may_exceed_4gib;
  std::string out;
  put32(out, kCentralRecordSignature);
  put16(out, kMadeByUnix);
  put16(out, large ? kNeededZip64 : kNeeded);
  put16(out, flags_for(entry.options.name));
  put16(out, static_cast<std::uint16_t>(entry.options.method));
  put16(out, 0);
  put16(out, kDosDate1980);
  put32(out, entry.crc32);
  put32(out, compressed);
  put32(out, size);
  put16(out, entry.options.name.size());
  // The stated length includes the 4 bytes of tag and size: one moved value gives 8 + 4 = 12.
  put16(out, zip64.empty() ? 0 : zip64.size() + 4);
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, std::uint64_t{entry.options.mode} << 16);
  put32(out, offset);
  out += entry.options.name;
  if (!zip64.empty()) {
    put16(out, kZip64ExtraTag);
    put16(out, zip64.size());
    out += zip64;
  }
  return out;
}

std::string end_records(std::uint64_t entries, std::uint64_t size, std::uint64_t offset) {
  std::string out;
  // The limits are inclusive because all-ones fields are markers: 65,534 entries still fit the
  // plain record, 65,535 need ZIP64.
  const bool zip64 = entries >= kMax16 || size >= kMax32 || offset >= kMax32;
  if (zip64) {
    // The ZIP64 record directly follows the directory, so its position is the directory's offset
    // plus size; the locator after it points back there.
    const std::uint64_t record_at = offset + size;
    put32(out, kZip64EndRecordSignature);
    put64(out, 44);  // the record's size after this field
    put16(out, kMadeByUnix);
    put16(out, kNeededZip64);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries);
    put64(out, entries);
    put64(out, size);
    put64(out, offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, record_at);
    put32(out, 1);
  }
  put32(out, kEndRecordSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64 ? kMax16 : entries);
  put16(out, zip64 ? kMax16 : entries);
  put32(out, zip64 ? kMax32 : size);
  put32(out, zip64 ? kMax32 : offset);
  put16(out, 0);
  return out;
}

}  // namespace

// The special members are defined here, where Deflater is complete, as the unique_ptr in deflater_
// requires.
ZipWriter::ZipWriter(vorlane_model::fs::UniqueFd file) : file_(std::move(file)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

// Every write ends at a multiple of kBufferLimit in the file (the buffer
// only ever holds the start of such a block), so no page is written by two
// calls: a page left half-written and then completed made the write-back of
// a large stored entry a third slower. Whole blocks of a large piece go to
// the file without being copied into the buffer.
Result<void> ZipWriter::emit(std::string_view bytes) {
  // offset_ counts bytes accepted, including those still in buffer_, so it is the position the
  // next byte will have in the archive.
  offset_ += bytes.size();
  while (!bytes.empty()) {
    if (buffer_.empty() && bytes.size() >= kBufferLimit) {
      const std::size_t whole = bytes.size() - bytes.size() % kBufferLimit;
      VORLANE_TRY(vorlane_model::fs::write_all(file_.get(), bytes.substr(0, whole)));
      bytes.remove_prefix(whole);
      continue;
    }
    // With 65,000 bytes buffered, a piece of 70,000 first gives 536 to fill and flush the buffer;
    // then 65,536 go straight to the file and 3,928 are buffered.
    const std::size_t taken = std::min(bytes.size(), kBufferLimit - buffer_.size());
    buffer_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (buffer_.size() == kBufferLimit) VORLANE_TRY(flush_buffer());
  }
  return {};
}

Result<void> ZipWriter::flush_buffer() {
  auto written = vorlane_model::fs::write_all(file_.get(), buffer_);
  buffer_.clear();
  return written;
}

Result<void> ZipWriter::begin(ZipEntryOptions options) {
  if (open_ != nullptr || !file_.valid() || options.name.size() > kMax16) return misuse();
  // offset_ is captured before the header is emitted, so it is the position of the local header
  // that the central record must state.
  open_ = std::make_unique<Written>(Written{std::move(options), 0, 0, 0, offset_});
  // A null deflater_ is what marks a stored entry for chunk() and finish().
  if (open_->options.method == ZipMethod::deflate) {
    deflater_ = std::make_unique<Deflater>();
    if (!deflater_->init()) return misuse();
  }
  return emit(local_header(open_->options));
}

Result<void> ZipWriter::chunk(std::string_view bytes) {
  return chunk(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

Result<void> ZipWriter::chunk(std::span<const std::byte> bytes) {
  if (open_ == nullptr) return misuse();
  // The CRC-32 and the uncompressed size cover the caller's bytes, before compression.
  open_->crc32 = update_crc32(open_->crc32, bytes);
  open_->uncompressed_size += bytes.size();
  if (deflater_ == nullptr) {
    open_->compressed_size += bytes.size();
    return emit(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  z_stream& stream = deflater_->stream();
  // zlib's next_in may be declared non-const, though deflate() only reads from it. On success
  // drain() has consumed all the input, so the pointer is not needed after this call.
  stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  return drain(Z_NO_FLUSH);
}

// Runs the compressor until it wants more input (or, with Z_FINISH, until the
// stream ends), emitting what it makes.
Result<void> ZipWriter::drain(int flush) {
  z_stream& stream = deflater_->stream();
  std::array<char, 16384> out{};
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    const int status = deflate(&stream, flush);
    // Z_BUF_ERROR is not a failure here: it only means no progress was possible, as with an empty
    // chunk.
    if (status == Z_STREAM_ERROR) return misuse();
    const std::size_t made = out.size() - stream.avail_out;
    open_->compressed_size += made;
    if (made > 0) {
      auto emitted = emit(std::string_view(out.data(), made));
      if (!emitted) return emitted;
    }
    // A completely filled `out` may leave more output pending inside zlib, so without Z_FINISH the
    // loop ends only when the input is used up and the last call left room.
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0 && made < out.size()) {
      return {};
    }
  }
}

Result<void> ZipWriter::finish() {
  if (open_ == nullptr) return misuse();
  if (deflater_ != nullptr) {
    deflater_->stream().avail_in = 0;
    auto drained = drain(Z_FINISH);
    if (!drained) return drained;
    deflater_.reset();
  }
  const bool large = open_->options.may_exceed_4gib;
  // Sizes are known only now, after the data went out, so an entry that may reach 4 GiB must
  // declare it in begin(), which fixes the header's form.
  if (!large && (open_->compressed_size >= kMax32 || open_->uncompressed_size >= kMax32)) {
    return misuse();
  }
  std::string descriptor;
  put32(descriptor, kDataDescriptorSignature);
  put32(descriptor, open_->crc32);
  // The size fields widen with the local header's ZIP64 form: the descriptor is 16 bytes normally
  // and 24 for a large entry.
  put_le(descriptor, open_->compressed_size, large ? 8 : 4);
  put_le(descriptor, open_->uncompressed_size, large ? 8 : 4);
  done_.push_back(std::move(*open_));
  open_.reset();
  return emit(descriptor);
}

Result<void> ZipWriter::add(ZipEntryOptions options, std::string_view content) {
  auto begun = begin(std::move(options));
  if (!begun) return begun;
  auto written = chunk(content);
  if (!written) return written;
  return finish();
}

Result<vorlane_model::fs::UniqueFd> ZipWriter::close() {
  if (open_ != nullptr || !file_.valid()) return misuse();
  // Taken after the last entry and before any central record, so the difference in offset_ below
  // is the directory's exact size.
  const std::uint64_t directory_offset = offset_;
  for (const Written& entry : done_) {
    auto emitted = emit(central_record(entry));
    if (!emitted) return std::unexpected(emitted.error());
  }
  const std::uint64_t directory_size = offset_ - directory_offset;
  auto ended = emit(end_records(done_.size(), directory_size, directory_offset));
  if (!ended) return std::unexpected(ended.error());
  // The last, partly filled block is still in buffer_; without this flush the end record would not
  // reach the file.
  auto flushed = flush_buffer();
  if (!flushed) return std::unexpected(flushed.error());
  return std::move(file_);
}

}  // namespace vorlane_modules::zip
