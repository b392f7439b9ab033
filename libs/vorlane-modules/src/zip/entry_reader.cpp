/*
 * Streams one archive entry to the caller in pieces while checking it against its central
 * directory record. The first read() runs start(), which checks the local header and sets
 * data_offset_; bytes then come from read_stored() or read_deflated(), and crc_ and produced_
 * advance with them. When a piece comes back empty, finish() compares the totals and any data
 * descriptor with the record. Bytes handed out earlier are unconfirmed until read() returns 0 for
 * a non-empty buffer.
 */
#include "vorlane_modules/zip/entry_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "vorlane_modules/zip/crc32.hpp"
#include "zip/inflater.hpp"
#include "zip/le_bytes.hpp"
#include "zip/zip_records.hpp"

namespace vorlane_modules::zip {
namespace {

// Upper bound on the compressed bytes loaded at a time, so the input buffer does not grow with the
// entry.
constexpr std::size_t kInputChunk = 65536;

// A local header's size field: equal to the central one, or zero when a data
// descriptor carries the value.
bool local_value_fits(std::uint32_t local, std::uint64_t central, bool descriptor) {
  return local == central || (descriptor && local == 0);
}

// Requires the extra-field length at offset 28 to be zero, so the data begins right after the
// name; start() relies on that for data_offset_. Only the name's length is compared here, its
// bytes later in start().
bool local_header_matches(std::string_view header, const ZipEntry& entry) {
  const bool descriptor = entry.has_data_descriptor();
  return le32(header, 0) == kLocalHeaderSignature && le16(header, 6) == entry.flags &&
         le16(header, 8) == entry.method && le16(header, 26) == entry.name.size() &&
         le16(header, 28) == 0 && local_value_fits(le32(header, 14), entry.crc32, descriptor) &&
         local_value_fits(le32(header, 18), entry.compressed_size, descriptor) &&
         local_value_fits(le32(header, 22), entry.uncompressed_size, descriptor);
}

}  // namespace

EntryReader::EntryReader(int file, ZipEntry entry, std::uint64_t data_end)
    : file_(file), entry_(std::move(entry)), data_end_(data_end) {}
// The move operations and destructor are defaulted here, where Inflater is a complete type, as
// destroying inflater_ requires.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

ZipResult<std::size_t> EntryReader::read(std::span<std::byte> buffer) {
  // Once refused, an entry stays refused: its stream state is no longer sound.
  if (failure_) return std::unexpected(*failure_);
  auto got = read_once(buffer);
  if (!got) failure_ = got.error();
  return got;
}

ZipResult<std::size_t> EntryReader::read_once(std::span<std::byte> buffer) {
  if (!started_) {
    auto started = start();
    if (!started) return std::unexpected(started.error());
  }
  // An empty buffer also gives 0, but without running finish(), so that 0 says nothing about the
  // end of the entry.
  if (done_ || buffer.empty()) return 0;
  auto got = entry_.method == kMethodStored ? read_stored(buffer) : read_deflated(buffer);
  if (!got) return got;
  if (*got > 0) {
    crc_ = update_crc32(crc_, std::span(buffer.data(), *got));
    produced_ += *got;
    return got;
  }
  auto finished = finish();
  if (!finished) return std::unexpected(finished.error());
  return 0;
}

ZipResult<void> EntryReader::start() {
  started_ = true;
  auto header = read_exact_at(file_, entry_.local_header_offset, kLocalHeaderSize);
  if (!header) return std::unexpected(header.error());
  if (!local_header_matches(*header, entry_)) return zip_fail(ZipFault::bad_local_header);
  auto name =
      read_exact_at(file_, entry_.local_header_offset + kLocalHeaderSize, entry_.name.size());
  if (!name) return std::unexpected(name.error());
  if (*name != entry_.name) return zip_fail(ZipFault::bad_local_header);
  data_offset_ = entry_.local_header_offset + kLocalHeaderSize + entry_.name.size();
  // Subtracting after the first comparison avoids a sum that could wrap. A header at 1000 with an
  // 8-byte name puts the data at 1038; if data_end_ is 1500, a compressed size up to 462 passes.
  if (data_offset_ > data_end_ || entry_.compressed_size > data_end_ - data_offset_) {
    return zip_fail(ZipFault::truncated);
  }
  if (entry_.method == kMethodStored) {
    if (entry_.compressed_size != entry_.uncompressed_size) {
      return zip_fail(ZipFault::bad_central_record);
    }
    return {};
  }
  inflater_ = std::make_unique<Inflater>();
  if (!inflater_->init()) return zip_fail(ZipFault::inflate_failed);
  return {};
}

ZipResult<std::size_t> EntryReader::read_stored(std::span<std::byte> buffer) {
  const std::uint64_t left = entry_.uncompressed_size - produced_;
  if (left == 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
  auto bytes = read_exact_at(file_, data_offset_ + produced_, want);
  if (!bytes) return std::unexpected(bytes.error());
  std::copy_n(reinterpret_cast<const std::byte*>(bytes->data()), want, buffer.data());
  return want;
}

ZipResult<std::size_t> EntryReader::read_deflated(std::span<std::byte> buffer) {
  Inflater& inflater = *inflater_;
  z_stream& stream = inflater.stream();
  // Past the declared size only a one-byte probe is offered, never the
  // caller's buffer: a stream that yields it is longer than declared.
  std::array<std::byte, 1> probe{};
  const std::uint64_t left = entry_.uncompressed_size - produced_;
  std::span<std::byte> out =
      left == 0
          ? std::span<std::byte>(probe)
          : buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
  while (!inflater.ended) {
    // total_in counts the bytes inflate() has consumed, which equals the bytes loaded once
    // avail_in is 0, so it also gives the next read position. A compressed size of 100,000 is
    // loaded as 65,536 bytes at 0, then 34,464 at 65,536.
    const std::uint64_t read_so_far = stream.total_in;
    if (stream.avail_in == 0 && read_so_far < entry_.compressed_size) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(kInputChunk, entry_.compressed_size - read_so_far));
      auto input = read_exact_at(file_, data_offset_ + read_so_far, want);
      if (!input) return std::unexpected(input.error());
      // next_in points into this string across calls, so the inflater keeps it until inflate() has
      // consumed it all.
      inflater.input() = std::move(*input);
      stream.next_in = reinterpret_cast<Bytef*>(inflater.input().data());
      stream.avail_in = static_cast<uInt>(want);
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR: all the declared input is used and the stream has not ended.
    if (status == Z_STREAM_END) {
      inflater.ended = true;
    } else if (status != Z_OK) {
      return zip_fail(ZipFault::inflate_failed);
    }
    const std::size_t made = out.size() - stream.avail_out;
    if (made > 0 && left == 0) return zip_fail(ZipFault::too_long);
    // inflate() may consume input without producing output; the loop then goes on, because
    // returning 0 would make read_once() call finish() too early.
    if (made > 0) return made;
  }
  return 0;
}

ZipResult<void> EntryReader::finish() {
  if (inflater_ != nullptr) {
    const z_stream& stream = inflater_->stream();
    // The deflate stream must end on exactly the last declared compressed byte: leftover input or
    // declared bytes never loaded are refused.
    if (stream.avail_in != 0 || stream.total_in != entry_.compressed_size) {
      return zip_fail(ZipFault::bad_central_record);
    }
  }
  if (produced_ != entry_.uncompressed_size) return zip_fail(ZipFault::size_mismatch);
  if (crc_ != entry_.crc32) return zip_fail(ZipFault::crc_mismatch);
  if (entry_.has_data_descriptor()) {
    auto checked = check_descriptor();
    if (!checked) return checked;
  }
  done_ = true;
  return {};
}

// The descriptor after the data, with or without its optional signature,
// must repeat the central record's CRC-32 and sizes.
ZipResult<void> EntryReader::check_descriptor() const {
  const std::uint64_t at = data_offset_ + entry_.compressed_size;
  // start() made sure the data ends at or before data_end_, so the subtraction cannot wrap. The
  // signed form takes 16 bytes, the unsigned one 12: a CRC-32 and two sizes of 4 bytes each.
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(16, data_end_ - at));
  if (size < 12) return zip_fail(ZipFault::truncated);
  auto bytes = read_exact_at(file_, at, size);
  if (!bytes) return std::unexpected(bytes.error());
  const auto repeats_record = [&](std::size_t field) {
    return le32(*bytes, field) == entry_.crc32 &&
           le32(*bytes, field + 4) == entry_.compressed_size &&
           le32(*bytes, field + 8) == entry_.uncompressed_size;
  };
  // A CRC-32 may happen to equal the signature, so both readings are tried.
  const bool signed_form =
      size == 16 && le32(*bytes, 0) == kDataDescriptorSignature && repeats_record(4);
  if (signed_form || repeats_record(0)) return {};
  return zip_fail(ZipFault::bad_data_descriptor);
}

}  // namespace vorlane_modules::zip
