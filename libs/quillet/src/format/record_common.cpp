/*
 * Reads a record section's header and block index and turns them into descriptors that place each
 * block both in the file and in the decoded record stream. parse_section drives the work: it
 * validates the header, checks the declared ranges against the file, reserves memory and reads the
 * index, then calls read_block once per block. A Walk carries the running offsets from one block
 * to the next, so blocks must be read in index order. The record blocks themselves are not read;
 * just their sizes and positions are settled.
 */
#include "record_common.hpp"

#include "byte_reader.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/limits/allocation.hpp"

namespace quillet::format::record_common {
namespace {

using common::descriptors::RecordBlockDescriptor;
using error::compose;

// Field order matches the order in which read_header consumes them. Four equal fields make 16
// bytes at width 4 and 32 bytes at width 8.
struct RecordHeader {
  std::uint64_t blocks = 0;
  std::uint64_t entries = 0;
  std::uint64_t index_length = 0;
  std::uint64_t blocks_length = 0;
};

Result<RecordHeader> read_header(std::span<const std::uint8_t> bytes, std::size_t width) {
  ByteReader reader{bytes};
  RecordHeader header;
  VORLANE_ASSIGN_OR_RETURN(header.blocks, reader.big_endian(width, "record num_blocks"));
  VORLANE_ASSIGN_OR_RETURN(header.entries, reader.big_endian(width, "record num_entries"));
  VORLANE_ASSIGN_OR_RETURN(header.index_length, reader.big_endian(width, "record index length"));
  VORLANE_ASSIGN_OR_RETURN(header.blocks_length, reader.big_endian(width, "record blocks length"));
  return header;
}

// Running totals over the blocks read so far. stored_offset is an absolute file position,
// decoded_offset counts from the start of the decoded records. Starting at 1000, blocks of 50
// stored and 200 decoded bytes, then 30 and 100, begin at 1000/0 and 1050/200 and leave 1080/300
// with a stored_sum of 80.
struct Walk {
  std::uint64_t stored_offset = 0;
  std::uint64_t decoded_offset = 0;
  std::uint64_t stored_sum = 0;
};

// Takes two fields from the index and gives the block the position the walk has reached, then
// moves the walk past it. The index holds no offsets, so a wrong size would displace every later
// block.
Result<RecordBlockDescriptor> read_block(ByteReader& reader, std::size_t width, Walk& walk,
                                         const types::Limits& limits, std::uint64_t file_length) {
  RecordBlockDescriptor block;
  VORLANE_ASSIGN_OR_RETURN(block.stored_size,
                           reader.big_endian(width, "record block compressed size"));
  VORLANE_ASSIGN_OR_RETURN(block.decoded_size,
                           reader.big_endian(width, "record block decompressed size"));
  // Size rules come before the offset arithmetic, so a block over the limits is reported as such
  // and not as a truncated file.
  VORLANE_TRY(validate_block_sizes(block.stored_size, block.decoded_size,
                                   limits.compressed_block_bytes, limits.decompressed_block_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t stored_end,
      checked_add(walk.stored_offset, block.stored_size, "source range overflow"));
  if (stored_end > file_length) {
    // The comparison keeps the unsigned subtraction from wrapping when the offset is already at or
    // past the end of the file.
    std::uint64_t left = walk.stored_offset < file_length ? file_length - walk.stored_offset : 0;
    return error::fail(Error::truncated("record block", block.stored_size, left));
  }
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t decoded_end,
      checked_add(walk.decoded_offset, block.decoded_size, "record block offset overflow"));
  // The block gets the offsets from before the walk advances; moving these lines below the updates
  // would record its end as its start.
  block.stored_offset = walk.stored_offset;
  block.decoded_offset = walk.decoded_offset;
  VORLANE_ASSIGN_OR_RETURN(walk.stored_sum, checked_add(walk.stored_sum, block.stored_size,
                                                        "record block length overflow"));
  walk.stored_offset = stored_end;
  walk.decoded_offset = decoded_end;
  return block;
}

}  // namespace

// Ties the index length to the block count before anything is sized by either. An entry is two
// fields, so 3 blocks need exactly 24 bytes in generation 1 and 48 in generation 2, and no blocks
// need a length of 0. On success both inputs are returned unchanged.
Result<std::pair<std::uint64_t, std::uint64_t>> validate_header(
    int generation, std::uint64_t blocks, std::uint64_t index_length,
    std::uint64_t record_index_bytes, std::uint64_t block_metadata_bytes) {
  std::uint64_t entry_width = generation == 1 ? 8 : 16;
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t expected,
                           checked_mul(blocks, entry_width, "record index length overflow"));
  if (index_length != expected) {
    return error::fail(Error::malformed_composed(
        compose("record index length mismatch: header=", index_length, ", expected=", expected)));
  }
  if (index_length > record_index_bytes) {
    return error::fail(Error::limit("record_index_bytes", index_length, record_index_bytes));
  }
  // Memory for descriptors is charged at 32 bytes per block, the same rate parse_section reserves,
  // so 1000 blocks count as 32000 bytes against the limit.
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t metadata,
                           checked_mul(blocks, 32, "record block metadata size overflow"));
  if (metadata > block_metadata_bytes) {
    return error::fail(Error::limit("record_block_metadata_bytes", metadata, block_metadata_bytes));
  }
  return std::pair{blocks, index_length};
}

Result<void> validate_block_sizes(std::uint64_t stored_size, std::uint64_t decoded_size,
                                  std::uint64_t compressed_block_bytes,
                                  std::uint64_t decompressed_block_bytes) {
  if (stored_size > compressed_block_bytes) {
    return error::fail(
        Error::limit("record_block_compressed_bytes", stored_size, compressed_block_bytes));
  }
  if (decoded_size > decompressed_block_bytes) {
    return error::fail(
        Error::limit("record_block_decompressed_bytes", decoded_size, decompressed_block_bytes));
  }
  // A block of exactly 8 stored and 0 decoded bytes passes both this test and the next. It does
  // not advance the decoded offset, so the block after it starts at the same decoded position.
  if (stored_size < 8) {
    return error::fail(Error::malformed_composed(
        compose("record block is ", stored_size, " bytes; at least 8 are required")));
  }
  // No record lies in a block of no decoded bytes, so nothing would ever read
  // (or check) what it stores, and every later block would shift onto the
  // records of its predecessor.
  if (decoded_size == 0 && stored_size > 8) {
    return error::fail(Error::malformed_composed(
        compose("record block of ", stored_size, " bytes declares no decompressed bytes")));
  }
  return {};
}

Result<common::sections::RecordSection> parse_section(
    int generation, const common::source::FileSource& source, std::uint64_t section_offset,
    const types::Limits& limits, const std::shared_ptr<limits::MemoryBudget>& budget) {
  std::size_t width = generation == 1 ? 4 : 8;
  std::uint64_t header_bytes = width * 4;
  std::uint64_t file_length = source.length();
  // Memory is reserved before each read or allocation it covers, so an exhausted budget stops the
  // parse before the bytes are fetched.
  VORLANE_ASSIGN_OR_RETURN(auto header_reservation, budget->reserve(header_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes header_buffer,
      source.read_exact_at(section_offset, header_bytes, "record section header"));
  VORLANE_ASSIGN_OR_RETURN(RecordHeader header, read_header(header_buffer, width));
  VORLANE_TRY(validate_header(generation, header.blocks, header.index_length,
                              limits.record_index_bytes, limits.block_metadata_bytes));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t index_start, checked_add(section_offset, header_bytes,
                                                                  "record index offset overflow"));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t index_end, checked_add(index_start, header.index_length,
                                                                "record blocks offset overflow"));
  auto left_after = [&](std::uint64_t at) { return at < file_length ? file_length - at : 0; };
  // The declared ranges are held against the file length before the index is reserved and read, so
  // an oversized length ends as a truncation error and not as a large allocation.
  if (index_end > file_length) {
    return error::fail(
        Error::truncated("record block index", header.index_length, left_after(index_start)));
  }
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t blocks_end,
                           checked_add(index_end, header.blocks_length, "source range overflow"));
  if (blocks_end > file_length) {
    return error::fail(
        Error::truncated("record block section", header.blocks_length, left_after(index_end)));
  }
  VORLANE_ASSIGN_OR_RETURN(auto index_reservation, budget->reserve(header.index_length));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t metadata_bytes,
                           checked_mul(header.blocks, 32, "record metadata size overflow"));
  VORLANE_ASSIGN_OR_RETURN(auto metadata_reservation, budget->reserve(metadata_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes index,
      source.read_exact_at(index_start, header.index_length, "record block index"));
  common::sections::RecordSection section;
  // By now the block count has passed the metadata limit and the budget, which bounds the capacity
  // asked for here.
  VORLANE_TRY(limits::try_reserve_vec(section.descriptors, header.blocks, "record block metadata"));
  ByteReader reader{index};
  // The first block starts right after the index, and decoded positions start at zero.
  Walk walk{index_end, 0, 0};
  for (std::uint64_t i = 0; i < header.blocks; ++i) {
    VORLANE_ASSIGN_OR_RETURN(RecordBlockDescriptor block,
                             read_block(reader, width, walk, limits, file_length));
    section.descriptors.push_back(block);
  }
  // Blocks are laid end to end, so their sizes must add up to the header's figure: 50 and 30 fit a
  // declared 80, but not 81.
  if (walk.stored_sum != header.blocks_length) {
    return error::fail(Error::malformed_composed(
        compose("record blocks length mismatch: header=", header.blocks_length,
                ", summed=", walk.stored_sum)));
  }
  if (reader.left() > 0) {
    return error::fail(Error::malformed_composed(
        compose("record block index has ", reader.left(), " trailing bytes")));
  }
  if (walk.stored_offset != blocks_end) {
    return error::fail(Error::malformed("record block ranges do not cover the declared section"));
  }
  if (generation == 2) {
    VORLANE_TRY(checked_add(index_end, header.blocks_length, "record block section end overflow"));
  }
  section.entry_count = header.entries;
  // After the last block the walk's decoded offset is the size of all decoded records together, or
  // 0 without blocks.
  section.record_decoded_total = walk.decoded_offset;
  // The local reservation covers the parse; parse_with uses this figure to reserve the same amount
  // for the layout.
  section.metadata_bytes = metadata_bytes;
  section.record_header = {section_offset, header_bytes};
  section.record_index = {index_start, header.index_length};
  section.record_blocks = {index_end, header.blocks_length};
  return section;
}

}  // namespace quillet::format::record_common
