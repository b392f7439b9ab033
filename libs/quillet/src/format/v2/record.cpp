/*
 * Binds the shared record_common helpers to version 2 of the format. Section parsing and header
 * validation pass the literal 2 ahead of their own arguments, and results and errors come back
 * unchanged.
 */
#include "quillet/format/v2/record.hpp"

#include "../record_common.hpp"

namespace quillet::format::v2::record {

Result<common::sections::RecordSection> parse_record_section(
    const common::source::FileSource& source, std::uint64_t section_offset,
    const types::Limits& limits, const std::shared_ptr<limits::MemoryBudget>& budget) {
  return record_common::parse_section(2, source, section_offset, limits, budget);
}

Result<std::pair<std::uint64_t, std::uint64_t>> validate_record_header(
    std::uint64_t blocks, std::uint64_t index_length, std::uint64_t record_index_bytes,
    std::uint64_t block_metadata_bytes) {
  // All four counts share one integer type, so the compiler would accept a swapped pair; keep the
  // order the same here as in the signature.
  return record_common::validate_header(2, blocks, index_length, record_index_bytes,
                                        block_metadata_bytes);
}

Result<void> validate_record_block_sizes(std::uint64_t stored_size, std::uint64_t decoded_size,
                                         std::uint64_t compressed_block_bytes,
                                         std::uint64_t decompressed_block_bytes) {
  // No version number goes along, so nothing in this wrapper can make the size check differ
  // between versions.
  return record_common::validate_block_sizes(stored_size, decoded_size, compressed_block_bytes,
                                             decompressed_block_bytes);
}

}  // namespace quillet::format::v2::record
