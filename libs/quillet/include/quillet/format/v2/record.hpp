#pragma once

#include <cstdint>
#include <memory>

#include "quillet/format/common/sections.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/open_options.hpp"

// Engine-2 record section: a header of 64-bit counts, an index of stored and
// decoded block sizes, then the record blocks back to back.
namespace quillet::format::v2::record {

[[nodiscard]] Result<common::sections::RecordSection> parse_record_section(
    const common::source::FileSource& source, std::uint64_t section_offset,
    const types::Limits& limits, const std::shared_ptr<limits::MemoryBudget>& budget);

// Returns (blocks, index length) once the index length matches the block
// count and both fit their limits.
[[nodiscard]] Result<std::pair<std::uint64_t, std::uint64_t>> validate_record_header(
    std::uint64_t blocks, std::uint64_t index_length, std::uint64_t record_index_bytes,
    std::uint64_t block_metadata_bytes);

[[nodiscard]] Result<void> validate_record_block_sizes(std::uint64_t stored_size,
                                                       std::uint64_t decoded_size,
                                                       std::uint64_t compressed_block_bytes,
                                                       std::uint64_t decompressed_block_bytes);

}  // namespace quillet::format::v2::record
