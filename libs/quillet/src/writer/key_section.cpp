/*
 * Lays out the keyword section from rows already sorted. Rows are packed into decoded blocks, each
 * block is compressed and described in the index, and the index is then compressed and placed
 * between the header and the blocks. The whole section is built in memory, since the header needs
 * the final sizes.
 */
#include "key_section.hpp"

#include "header_section.hpp"
#include "stored_block.hpp"
#include "vorlane_model/error/try.hpp"

namespace quillet::writer {
namespace {

struct KeyBlocks {
  std::string index;   // decoded key index
  std::string stored;  // every stored key block back to back
  std::uint64_t count = 0;
};

std::string terminator(types::FileKind kind) {
  return std::string(kind == types::FileKind::Mdd ? 2 : 1, '\0');
}

// Lengths count characters' storage units, not always bytes: "ab" is 2 in an MDX, and 4 bytes but
// still 2 units in an MDD. The terminator is not counted.
std::uint64_t units(types::FileKind kind, const std::string& stored) {
  return kind == types::FileKind::Mdd ? stored.size() / 2 : stored.size();
}

void put_summary_key(std::string& index, types::FileKind kind, const std::string& key) {
  const std::string stored = stored_key(kind, key);
  // Two bytes hold the length, which is why the writer's key check stops at 0xFFFF units.
  put_big_endian(index, units(kind, stored), 2);
  index += stored + terminator(kind);
}

// `rows` must not be empty, as its first and last keys go into the index. The entry order is
// fixed: row count, first key, last key, stored size, decoded size.
vorlane_model::error::Result<void> close_block(const WriterOptions& options,
                                               std::span<const KeyRow> rows,
                                               const std::string& decoded, KeyBlocks& blocks) {
  VORLANE_ASSIGN_OR_RETURN(std::string stored, zlib_block(decoded, options.zlib_level));
  put_big_endian(blocks.index, rows.size(), 8);
  put_summary_key(blocks.index, options.kind, rows.front().key);
  put_summary_key(blocks.index, options.kind, rows.back().key);
  put_big_endian(blocks.index, stored.size(), 8);
  put_big_endian(blocks.index, decoded.size(), 8);
  blocks.stored += stored;
  ++blocks.count;
  return {};
}

vorlane_model::error::Result<KeyBlocks> key_blocks(const WriterOptions& options,
                                                   std::span<const KeyRow> rows) {
  KeyBlocks blocks;
  std::string decoded;
  std::size_t first = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    put_big_endian(decoded, rows[i].start, 8);
    decoded += stored_key(options.kind, rows[i].key) + terminator(options.kind);
    // Tested after a whole row is added, so a row is never split and a block may overshoot. With a
    // target of 30 and three-letter MDX keys, rows take 8 + 3 + 1 = 12 bytes and the block closes
    // at 36. The last row closes whatever remains; no rows give no blocks.
    if (decoded.size() >= options.key_block_bytes || i + 1 == rows.size()) {
      VORLANE_TRY(close_block(options, rows.subspan(first, i + 1 - first), decoded, blocks));
      decoded.clear();
      first = i + 1;
    }
  }
  return blocks;
}

}  // namespace

std::string stored_key(types::FileKind kind, std::string_view key) {
  return kind == types::FileKind::Mdd ? utf16le(key) : std::string(key);
}

vorlane_model::error::Result<std::string> key_section(const WriterOptions& options,
                                                      std::span<const KeyRow> rows) {
  VORLANE_ASSIGN_OR_RETURN(KeyBlocks blocks, key_blocks(options, rows));
  VORLANE_ASSIGN_OR_RETURN(std::string index, zlib_block(blocks.index, options.zlib_level));
  std::string out;
  put_big_endian(out, blocks.count, 8);
  put_big_endian(out, rows.size(), 8);
  // The decoded index size comes before the stored one, the reverse of the order used in the index
  // entries.
  put_big_endian(out, blocks.index.size(), 8);
  put_big_endian(out, index.size(), 8);
  put_big_endian(out, blocks.stored.size(), 8);
  // The checksum is taken while `out` holds just the five fields, 40 bytes, so it must follow them
  // directly.
  put_big_endian(out, adler32_of(out), 4);
  return out + index + blocks.stored;
}

}  // namespace quillet::writer
