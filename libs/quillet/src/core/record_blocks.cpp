/*
 * Decodes record blocks through a one-slot cache and reads byte ranges of the decompressed record
 * data from them. A range is checked against the total and then covered step by step: find the
 * block at the cursor, decode it, take the part inside the range and move the cursor to the end of
 * that part. One reader collects the bytes in memory under a size limit, while the other passes
 * each part to a sink. The ranges that belong to keys are derived from the record starts in the
 * key blocks.
 */
#include <algorithm>

#include "quillet/core/mdict_file.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/format/common/compression.hpp"

namespace quillet::core {
namespace {

using error::compose;
using records::DecodedRecordBlock;

// The piece of block `block` (decoded range [offset, offset + size)) that a
// cursor at `cursor` reads towards `end`, as offsets into the block's bytes.
Result<std::pair<std::size_t, std::size_t>> piece_of(
    const format::common::descriptors::RecordBlockDescriptor& descriptor,
    const DecodedRecordBlock& block, std::uint64_t cursor, std::uint64_t end) {
  // A cursor before the block is caught here because the subtraction below would wrap.
  if (cursor < descriptor.decoded_offset) {
    return error::fail(Error::malformed("record block offset underflow"));
  }
  std::uint64_t block_end = 0;
  if (__builtin_add_overflow(descriptor.decoded_offset, descriptor.decoded_size, &block_end)) {
    return error::fail(Error::malformed("record block end overflow"));
  }
  // For a block at 1000 of size 500, a cursor at 1200 and an end of 2000, the piece stops at 1500
  // and the result is 200 to 500. An end of 1300 would give 200 to 300.
  std::uint64_t piece_end = std::min(block_end, end);
  std::uint64_t from = cursor - descriptor.decoded_offset;
  std::uint64_t to = piece_end - descriptor.decoded_offset;
  if (from > to || to > block.bytes.size()) {
    return error::fail(Error::malformed("record block slice is out of range"));
  }
  // An empty piece would leave the cursor where it is and keep the callers' loops running for
  // ever, so it is an error.
  if (piece_end <= cursor)
    return error::fail(Error::malformed("record traversal made no progress"));
  return std::pair{static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
}

}  // namespace

Result<std::shared_ptr<const DecodedRecordBlock>> MdictFile::decode_record_block_uncached(
    std::size_t index) const {
  if (index >= layout_.record_blocks.size()) {
    return error::fail(Error::malformed("record block index out of range"));
  }
  const auto& descriptor = layout_.record_blocks[index];
  auto block = std::make_shared<DecodedRecordBlock>();
  // Stored in the block, so the charge lasts as long as the block does; the one for the compressed
  // bytes ends with this call.
  VORLANE_ASSIGN_OR_RETURN(block->reservation, budget_->reserve(descriptor.decoded_size));
  VORLANE_ASSIGN_OR_RETURN(auto stored_reservation, budget_->reserve(descriptor.stored_size));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes stored,
      source_->read_exact_at(descriptor.stored_offset, descriptor.stored_size, "record block"));
  VORLANE_ASSIGN_OR_RETURN(block->bytes, format::common::compression::decode_block(
                                             "record block", stored, descriptor.decoded_size,
                                             limits_, verify_checksums_));
  return std::shared_ptr<const DecodedRecordBlock>(std::move(block));
}

// Holds the mutex through reading and decompression, so other callers wait for the outcome instead
// of decoding at the same time. The returned pointer shares ownership, so the block stays valid
// after the slot moves on to another.
Result<std::shared_ptr<const DecodedRecordBlock>> MdictFile::decode_record_block(
    std::size_t index) const {
  std::lock_guard lock(caches_->record_block_mutex);
  auto& slot = caches_->record_block;
  if (slot && slot->index == index) {
    if (auto* failure = std::get_if<CachedFailure>(&slot->value))
      return error::fail(failure->replay());
    return std::get<std::shared_ptr<const DecodedRecordBlock>>(slot->value);
  }
  // The previous block goes first, so two decoded blocks never share the
  // budget on account of the cache.
  slot.reset();
  auto block = decode_record_block_uncached(index);
  if (block) {
    slot = CacheSlot<DecodedRecordBlock>{index, *block};
    return block;
  }
  if (auto kept = CachedFailure::capture(block.error(), budget_)) {
    slot = CacheSlot<DecodedRecordBlock>{index, std::move(*kept)};
  }
  return block;
}

// Returns the length of the range. An empty range is valid, even at the very end of the data, and
// checking the order first keeps the subtraction from wrapping.
Result<std::uint64_t> MdictFile::validate_record_span(std::uint64_t start,
                                                      std::uint64_t end) const {
  if (end < start) return error::fail(Error::malformed("record range is inverted"));
  if (end > layout_.record_decoded_total) {
    return error::fail(Error::malformed("record range exceeds record data"));
  }
  return end - start;
}

Result<std::size_t> MdictFile::record_block_covering(std::uint64_t offset) const {
  const auto& blocks = layout_.record_blocks;
  // Finds the last block that starts at or before the offset, which needs the blocks in order of
  // decoded offset. With starts 0, 1000 and 1500, offset 1200 stops the search at 1500 and picks
  // index 1.
  auto after = std::upper_bound(
      blocks.begin(), blocks.end(), offset,
      [](std::uint64_t at, const auto& block) { return at < block.decoded_offset; });
  auto not_covered = [] {
    return error::fail(Error::malformed("record offset not covered by record blocks"));
  };
  if (after == blocks.begin()) return not_covered();
  const auto& block = *(after - 1);
  std::uint64_t block_end = 0;
  // The block end is exclusive, so an offset in a gap or past the last block counts as not
  // covered.
  if (__builtin_add_overflow(block.decoded_offset, block.decoded_size, &block_end) ||
      offset >= block_end) {
    return not_covered();
  }
  return static_cast<std::size_t>(after - 1 - blocks.begin());
}

Result<limits::Bytes> MdictFile::read_record_span(std::uint64_t start, std::uint64_t end) const {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t length, validate_record_span(start, end));
  // The size limit is checked before budget or memory is taken, so an oversized range fails
  // without decoding a block.
  if (length > limits_.materialized_record_bytes) {
    return error::fail(
        Error::limit("materialized_record_bytes", length, limits_.materialized_record_bytes));
  }
  VORLANE_ASSIGN_OR_RETURN(auto reservation, budget_->reserve(length));
  limits::Bytes out;
  if (!limits::try_reserve_vec(out, length, "materialized record")) {
    return error::fail(Error::allocation("materialized record", length));
  }
  std::uint64_t cursor = start;
  while (cursor < end) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t index, record_block_covering(cursor));
    VORLANE_ASSIGN_OR_RETURN(auto block, decode_record_block(index));
    VORLANE_ASSIGN_OR_RETURN(auto piece,
                             piece_of(layout_.record_blocks[index], *block, cursor, end));
    out.insert(out.end(), block->bytes.begin() + static_cast<std::ptrdiff_t>(piece.first),
               block->bytes.begin() + static_cast<std::ptrdiff_t>(piece.second));
    // The piece is measured from the start of its block, so the block's offset is added back: a
    // block at 1000 and a piece ending at 500 move the cursor to 1500.
    cursor = layout_.record_blocks[index].decoded_offset + piece.second;
  }
  return out;
}

// Passes the range on piece by piece, so it need not be in memory as a whole and the
// materialized-record limit is not applied. If a later step fails, earlier pieces have already
// been written.
Result<void> MdictFile::visit_record_span(std::uint64_t start, std::uint64_t end,
                                          records::ByteSink& sink, std::uint64_t& counter) const {
  VORLANE_TRY(validate_record_span(start, end));
  std::uint64_t cursor = start;
  while (cursor < end) {
    VORLANE_ASSIGN_OR_RETURN(std::size_t index, record_block_covering(cursor));
    VORLANE_ASSIGN_OR_RETURN(auto block, decode_record_block(index));
    VORLANE_ASSIGN_OR_RETURN(auto piece,
                             piece_of(layout_.record_blocks[index], *block, cursor, end));
    std::span<const std::uint8_t> bytes(block->bytes.data() + piece.first,
                                        piece.second - piece.first);
    if (auto written = sink.write_all(bytes); !written) {
      return error::fail(Error::io_failure(std::move(written).error()));
    }
    // A piece is counted only after the sink has accepted it, and is added to the value the caller
    // passed in.
    if (__builtin_add_overflow(counter, bytes.size(), &counter)) {
      return error::fail(Error::malformed("resource write length overflow"));
    }
    cursor = layout_.record_blocks[index].decoded_offset + piece.second;
  }
  return {};
}

// A record ends where the next key's record starts. With starts 0, 40 and 95 and 120 bytes in
// total, the spans are 0 to 40, 40 to 95 and 95 to 120. Equal starts give an empty span.
Result<records::RecordDescriptor> MdictFile::record_descriptor_from_hit(
    const keys::KeyHit& hit) const {
  if (hit.block_index >= layout_.key_blocks.size()) {
    return error::fail(Error::malformed("key block index out of range"));
  }
  const auto& descriptor = layout_.key_blocks[hit.block_index];
  records::RecordDescriptor record;
  if (__builtin_add_overflow(descriptor.first_ordinal, hit.entry_index, &record.ordinal)) {
    return error::fail(Error::malformed("key ordinal overflow"));
  }
  const auto& rows = hit.block->rows;
  if (hit.entry_index >= rows.size())
    return error::fail(Error::malformed("key entry index out of range"));
  VORLANE_ASSIGN_OR_RETURN(
      record.key, limits::try_clone_string(rows[hit.entry_index].key, "record descriptor key"));
  record.start = rows[hit.entry_index].record_start;
  if (hit.entry_index + 1 < rows.size()) {
    record.end = rows[hit.entry_index + 1].record_start;
  } else if (hit.block_index + 1 < layout_.key_blocks.size()) {
    // The last row of a block needs the first row of the next one. This decode replaces the cached
    // block, but `rows` stays valid because the hit holds its own pointer to its block.
    VORLANE_ASSIGN_OR_RETURN(auto next, decode_key_block(hit.block_index + 1));
    if (next->rows.empty()) return error::fail(Error::malformed("empty key block"));
    record.end = next->rows.front().record_start;
  } else {
    record.end = layout_.record_decoded_total;
  }
  if (record.end < record.start) {
    return error::fail(Error::malformed_composed(
        compose("record span decreases from ", record.start, " to ", record.end)));
  }
  return record;
}

}  // namespace quillet::core
