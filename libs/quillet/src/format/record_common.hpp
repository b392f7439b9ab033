/*
 * Declares the step from a record section's offset to its block descriptors, with the two checks
 * it applies on the way to the header and to each block.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "quillet/format/common/sections.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/open_options.hpp"

// The record section parser of both engine generations; they differ only in
// the width of their fields (4 or 8 bytes).
namespace quillet::format::record_common {

// The section offset comes from the keyword section's result. The entry count is returned
// unchecked, for the caller to compare with the key count.
Result<common::sections::RecordSection> parse_section(
    int generation, const common::source::FileSource& source, std::uint64_t section_offset,
    const types::Limits& limits, const std::shared_ptr<limits::MemoryBudget>& budget);

// Returns the block count and index length as given once both pass.
Result<std::pair<std::uint64_t, std::uint64_t>> validate_header(int generation,
                                                                std::uint64_t blocks,
                                                                std::uint64_t index_length,
                                                                std::uint64_t record_index_bytes,
                                                                std::uint64_t block_metadata_bytes);

// Limits are tested before the 8-byte minimum.
Result<void> validate_block_sizes(std::uint64_t stored_size, std::uint64_t decoded_size,
                                  std::uint64_t compressed_block_bytes,
                                  std::uint64_t decompressed_block_bytes);

}  // namespace quillet::format::record_common
