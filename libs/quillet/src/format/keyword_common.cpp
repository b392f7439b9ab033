/*
 * Turns a keyword index into one descriptor per key block, and the decoded bytes of a key block
 * into rows of key and record offset. validate_counts and parse_entries both hold the block count
 * against the smallest size an index entry can have, so an inflated count fails before descriptors
 * are reserved for it. parse_entries gives each block its first ordinal and file offset by running
 * sums, and check_totals builds on those values when it compares the blocks with the header's
 * totals. A failed check ends the call with an error and no partial result.
 */
#include "keyword_common.hpp"

#include "byte_reader.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/limits/allocation.hpp"

namespace quillet::format::keyword_common {
namespace {

using common::descriptors::DecodedKeyRow;
using common::descriptors::KeyBlockDescriptor;
using common::encoding::TextEncoding;
using error::compose;

// Descriptors are charged at 88 bytes each besides their key texts.
constexpr std::uint64_t kDescriptorBytes = 88;

// The error texts for one of the two summary keys, so that read_summary_key can serve both and
// still name the key that failed.
struct KeyNames {
  const char* size_what;
  const char* text_what;
  const char* terminator_what;
  const char* bad_terminator;
};

constexpr KeyNames kFirstKey = {"keyword block first key size", "keyword block first key",
                                "keyword block first key terminator",
                                "invalid keyword block first-key terminator"};
constexpr KeyNames kLastKey = {"keyword block last key size", "keyword block last key",
                               "keyword block last key terminator",
                               "invalid keyword block last-key terminator"};

// Reads one length-prefixed key and leaves the reader just past it, terminator included, which is
// where read_entry expects the next field.
Result<std::string> read_summary_key(Engine engine, ByteReader& reader, TextEncoding encoding,
                                     bool key_terminators, const KeyNames& names) {
  // Engine 1 names the length byte after the key text it measures.
  const char* size_what = engine.generation == 1 ? names.text_what : names.size_what;
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t units,
                           reader.big_endian(engine.key_length_width(), size_what));
  // The stored length counts code units, not bytes: 5 units are 10 bytes in UTF-16 and 5 bytes in
  // the other encodings. It leaves out the terminator, which is taken separately below.
  std::uint64_t length = encoding.is_utf16() ? units * 2 : units;
  VORLANE_ASSIGN_OR_RETURN(auto text, reader.take(length, names.text_what));
  VORLANE_ASSIGN_OR_RETURN(std::string key, encoding.decode(text, names.text_what));
  // Engine 1 has no terminators here, whatever the flag says.
  if (engine.generation == 1 || !key_terminators) return key;
  VORLANE_ASSIGN_OR_RETURN(auto terminator,
                           reader.take(encoding.is_utf16() ? 2 : 1, names.terminator_what));
  // A UTF-16 terminator is two bytes, and both must be zero.
  for (std::uint8_t byte : terminator) {
    if (byte != 0) return error::fail(Error::malformed(names.bad_terminator));
  }
  return key;
}

// Holds one block's declared numbers against the caller's limits and against each other, before
// any of the block's own bytes are looked at. A value equal to its limit passes.
Result<void> check_entry_sizes(Engine engine, const KeyBlockDescriptor& block,
                               TextEncoding encoding, const types::Limits& limits) {
  // An empty block is refused, which agrees with validate_counts, where there must be at least as
  // many keys as blocks.
  if (block.entry_count == 0) {
    return error::fail(Error::malformed("keyword blocks must contain at least one entry"));
  }
  if (block.entry_count > limits.keyword_block_entries) {
    return error::fail(
        Error::limit("keyword_block_entries", block.entry_count, limits.keyword_block_entries));
  }
  if (block.stored_size > limits.compressed_block_bytes) {
    return error::fail(Error::limit("keyword_block_compressed_bytes", block.stored_size,
                                    limits.compressed_block_bytes));
  }
  if (block.decoded_size > limits.decompressed_block_bytes) {
    return error::fail(Error::limit("keyword_block_decompressed_bytes", block.decoded_size,
                                    limits.decompressed_block_bytes));
  }
  if (block.stored_size < 8) {
    return error::fail(Error::malformed_composed(
        compose("keyword block is ", block.stored_size, " bytes; at least 8 are required")));
  }
  // The smallest row decode_rows can read is a record offset and the terminator of an empty key,
  // which is one byte longer in UTF-16. Three entries thus need at least 15 bytes in engine 1, or
  // 18 with UTF-16.
  std::uint64_t row = (engine.generation == 1 ? 5 : 9) + (encoding.is_utf16() ? 1 : 0);
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t smallest,
      checked_mul(block.entry_count, row, "minimum keyword block size overflow"));
  if (block.decoded_size < smallest) {
    return error::fail(Error::malformed_composed(
        compose("keyword block declares ", block.entry_count, " entries in ", block.decoded_size,
                " decompressed bytes")));
  }
  return {};
}

// The fields are read in their stored order: entry count, first key, last key, stored size,
// decoded size. The keys vary in length, so the place of the two sizes is known only once both
// keys have been read.
Result<KeyBlockDescriptor> read_entry(Engine engine, ByteReader& reader, TextEncoding encoding,
                                      bool key_terminators, const types::Limits& limits) {
  KeyBlockDescriptor block;
  std::size_t width = engine.count_width();
  VORLANE_ASSIGN_OR_RETURN(block.entry_count,
                           reader.big_endian(width, "keyword block entry count"));
  VORLANE_ASSIGN_OR_RETURN(block.first_key,
                           read_summary_key(engine, reader, encoding, key_terminators, kFirstKey));
  VORLANE_ASSIGN_OR_RETURN(block.last_key,
                           read_summary_key(engine, reader, encoding, key_terminators, kLastKey));
  VORLANE_ASSIGN_OR_RETURN(block.stored_size,
                           reader.big_endian(width, "keyword block compressed size"));
  VORLANE_ASSIGN_OR_RETURN(block.decoded_size,
                           reader.big_endian(width, "keyword block decompressed size"));
  VORLANE_TRY(check_entry_sizes(engine, block, encoding, limits));
  return block;
}

}  // namespace

// The size of an index entry whose two keys are both empty. Terminators add one for each key: 28
// becomes 30 with one-byte terminators and 32 with the two-byte ones of UTF-16. A change to the
// fields in read_entry must be matched here.
std::uint64_t minimum_entry_size(Engine engine, TextEncoding encoding, bool key_terminators) {
  if (engine.generation == 1) return 14;
  if (!key_terminators) return 28;
  return encoding.is_utf16() ? 32 : 30;
}

Result<std::uint64_t> validate_counts(Engine engine, std::uint64_t blocks, std::uint64_t keys,
                                      std::uint64_t index_length, TextEncoding encoding,
                                      bool key_terminators, std::uint64_t block_metadata_bytes) {
  if (keys < blocks) {
    return error::fail(Error::malformed_composed(
        compose("keyword block count ", blocks, " exceeds entry count ", keys)));
  }
  std::uint64_t per_block = minimum_entry_size(engine, encoding, key_terminators);
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t minimum,
                           checked_mul(blocks, per_block, "minimum keyword index length overflow"));
  // This is a lower bound only, since real keys add to it. Three blocks at 28 bytes each need an
  // index of at least 84 bytes.
  if (index_length < minimum) {
    return error::fail(Error::malformed_composed(
        compose("keyword index length ", index_length, " cannot contain ", blocks, " blocks")));
  }
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t metadata,
      checked_mul(blocks, kDescriptorBytes, "keyword block metadata size overflow"));
  // Key texts are not known yet, so this charge covers the descriptors alone: 1000 blocks cost
  // 88000 bytes.
  if (metadata > block_metadata_bytes) {
    return error::fail(
        Error::limit("keyword_block_metadata_bytes", metadata, block_metadata_bytes));
  }
  return blocks;
}

// Returns the descriptors in index order. The blocks are taken to lie back to back from
// blocks_offset, because the index stores their sizes but no offsets.
Result<std::vector<KeyBlockDescriptor>> parse_entries(
    Engine engine, std::span<const std::uint8_t> index, std::uint64_t blocks, TextEncoding encoding,
    bool key_terminators, std::uint64_t blocks_offset, const types::Limits& limits) {
  std::uint64_t per_block = minimum_entry_size(engine, encoding, key_terminators);
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t minimum,
                           checked_mul(blocks, per_block, "minimum keyword index length overflow"));
  // Measured on the bytes at hand, where validate_counts had only a length passed to it. It must
  // come before the reservation, which grows with the block count.
  if (index.size() < minimum) {
    return error::fail(
        Error::malformed_composed(compose("keyword index has ", index.size(), " bytes but ", blocks,
                                          " blocks require at least ", minimum)));
  }
  std::vector<KeyBlockDescriptor> descriptors;
  if (auto room = limits::try_reserve_vec(descriptors, blocks, "keyword block metadata"); !room) {
    return error::fail(Error::allocation("keyword block metadata", blocks * kDescriptorBytes));
  }
  ByteReader reader{index};
  std::uint64_t ordinal = 0;
  std::uint64_t offset = blocks_offset;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    VORLANE_ASSIGN_OR_RETURN(KeyBlockDescriptor block,
                             read_entry(engine, reader, encoding, key_terminators, limits));
    // Both values are taken before the sums move on. With blocks_offset 1000, a block of 3 entries
    // and 100 stored bytes gets ordinal 0 and offset 1000, and the next one gets ordinal 3 and
    // offset 1100.
    block.first_ordinal = ordinal;
    block.stored_offset = offset;
    VORLANE_ASSIGN_OR_RETURN(
        offset, checked_add(offset, block.stored_size, "keyword block offset overflow"));
    VORLANE_ASSIGN_OR_RETURN(
        ordinal, checked_add(ordinal, block.entry_count, "keyword entry index overflow"));
    descriptors.push_back(std::move(block));
  }
  // The entries must use up the index exactly. With zero blocks, only an empty index passes.
  if (reader.left() > 0) {
    return error::fail(
        Error::malformed_composed(compose("keyword index has ", reader.left(), " trailing bytes")));
  }
  return descriptors;
}

// Each section starts where the one before it ends: a header end of 100, an index of 40 bytes and
// blocks of 500 bytes give 100, 140 and 640.
Result<Offsets> section_offsets(std::uint64_t header_end, std::uint64_t stored_index_length,
                                std::uint64_t blocks_length) {
  Offsets offsets;
  offsets.index = header_end;
  VORLANE_ASSIGN_OR_RETURN(offsets.blocks, checked_add(offsets.index, stored_index_length,
                                                       "keyword blocks offset overflow"));
  VORLANE_ASSIGN_OR_RETURN(offsets.record_section, checked_add(offsets.blocks, blocks_length,
                                                               "record section offset overflow"));
  return offsets;
}

Result<void> check_in_file(const Offsets& offsets, std::uint64_t stored_index_length,
                           std::uint64_t blocks_length, std::uint64_t file_length,
                           std::string_view index_what) {
  auto left_after = [&](std::uint64_t at) { return at < file_length ? file_length - at : 0; };
  // The index is tested first, so the error names the earliest section that is cut short. A
  // section may end exactly at the end of the file.
  if (offsets.blocks > file_length) {
    return error::fail(
        Error::truncated(index_what, stored_index_length, left_after(offsets.index)));
  }
  if (offsets.record_section > file_length) {
    return error::fail(
        Error::truncated("keyword block section", blocks_length, left_after(offsets.blocks)));
  }
  return {};
}

Result<void> check_totals(const std::vector<KeyBlockDescriptor>& blocks, std::uint64_t keys,
                          std::uint64_t blocks_length, std::uint64_t file_length) {
  std::uint64_t summed_keys = 0;
  if (!blocks.empty()) {
    // The last block's first ordinal already holds the sum of all earlier counts, so the blocks
    // must still be in the order parse_entries gave them. No blocks at all match only a key count
    // of 0.
    VORLANE_ASSIGN_OR_RETURN(summed_keys,
                             checked_add(blocks.back().first_ordinal, blocks.back().entry_count,
                                         "keyword entry count overflow"));
  }
  if (summed_keys != keys) {
    return error::fail(Error::malformed_composed(
        compose("keyword entry count mismatch: header=", keys, ", summed=", summed_keys)));
  }
  std::uint64_t summed_length = 0;
  for (const KeyBlockDescriptor& block : blocks) {
    VORLANE_ASSIGN_OR_RETURN(summed_length, checked_add(summed_length, block.stored_size,
                                                        "keyword blocks length overflow"));
  }
  if (summed_length != blocks_length) {
    return error::fail(Error::malformed_composed(compose(
        "keyword blocks length mismatch: header=", blocks_length, ", summed=", summed_length)));
  }
  // Each block is also held against the file, so a truncation error tells which size was wanted
  // and what is left: 50 bytes at offset 1100 in a file of 1120 leave 20.
  for (const KeyBlockDescriptor& block : blocks) {
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t end, checked_add(block.stored_offset, block.stored_size,
                                                            "source range overflow"));
    if (end > file_length) {
      std::uint64_t left =
          block.stored_offset < file_length ? file_length - block.stored_offset : 0;
      return error::fail(Error::truncated("keyword block", block.stored_size, left));
    }
  }
  return {};
}

// Each row is a record offset followed by a terminated key, and the rows must fill the block
// exactly and number entry_count.
Result<std::vector<DecodedKeyRow>> decode_rows(Engine engine, std::span<const std::uint8_t> bytes,
                                               const common::descriptors::KeyRowContext& context) {
  std::uint64_t n = context.entry_count;
  auto surplus = [n] {
    return error::fail(Error::malformed_composed(
        compose("key block contains data after its declared ", n, " entries")));
  };
  auto count_mismatch = [n](std::size_t rows) {
    return error::fail(Error::malformed_composed(
        compose("key block entry count mismatch: expected ", n, ", decoded ", rows)));
  };
  std::vector<DecodedKeyRow> rows;
  if (n == 0) {
    if (!bytes.empty()) return surplus();
    return rows;
  }
  if (auto room = limits::try_reserve_vec(rows, n, "decoded key entries"); !room) {
    return error::fail(Error::allocation("decoded key entries", n * 32));
  }
  if (bytes.empty()) return count_mismatch(0);
  ByteReader reader{bytes};
  std::uint64_t previous = 0;
  while (reader.left() > 0) {
    // Tested before the row is read, so bytes after the last declared entry are reported as
    // surplus and not as a damaged row.
    if (rows.size() == n) return surplus();
    VORLANE_ASSIGN_OR_RETURN(std::uint64_t start,
                             reader.big_endian(engine.count_width(), "key block record offset"));
    // A start equal to the total is accepted.
    if (start > context.record_decoded_total) {
      return error::fail(Error::malformed_composed(compose(
          "record start ", start, " exceeds total record bytes ", context.record_decoded_total)));
    }
    // Starts may repeat but not fall: 0, 40, 40, 90 passes, while 40 followed by 39 fails.
    if (!rows.empty() && start < previous) {
      return error::fail(Error::malformed_composed(
          compose("record starts decrease inside key block from ", previous, " to ", start)));
    }
    // The split works on the whole block from the reader's position and also yields the position
    // where the next row starts. That must go back into reader.pos below, or the loop would read
    // key bytes as the next record offset.
    VORLANE_ASSIGN_OR_RETURN(
        auto piece, context.encoding.split_terminated(bytes, reader.pos, "key block entry key"));
    VORLANE_ASSIGN_OR_RETURN(std::string key,
                             context.encoding.decode(piece.first, "key block entry key"));
    rows.push_back(DecodedKeyRow{std::move(key), start});
    previous = start;
    reader.pos = piece.second;
  }
  // Reached when the bytes run out at a row boundary; too few rows, such as 2 of 3, still fail.
  if (rows.size() != n) return count_mismatch(rows.size());
  return rows;
}

}  // namespace quillet::format::keyword_common
