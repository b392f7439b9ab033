#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillet/format/common/descriptors.hpp"
#include "quillet/format/common/encoding.hpp"
#include "quillet/format/common/sections.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/header.hpp"
#include "quillet/types/open_options.hpp"

// Engine-2 keyword section: a 44-byte header of 64-bit counts with its own
// Adler-32, a compressed (and possibly scrambled) key index with two-byte
// key lengths and optional terminators, and the key blocks.
namespace quillet::format::v2::keyword {

[[nodiscard]] Result<common::sections::KeywordSection> parse_keyword_section(
    const common::source::FileSource& source, const types::Header& header,
    common::encoding::TextEncoding key_encoding, std::uint64_t section_start,
    const types::OpenOptions& options, const std::shared_ptr<limits::MemoryBudget>& budget);

[[nodiscard]] Result<std::uint64_t> validate_keyword_header_counts(
    std::uint64_t blocks, std::uint64_t keys, std::uint64_t decoded_index_length,
    common::encoding::TextEncoding key_encoding, bool key_terminators,
    std::uint64_t block_metadata_bytes);

[[nodiscard]] Result<std::vector<common::descriptors::KeyBlockDescriptor>>
parse_keyword_index_entries(std::span<const std::uint8_t> index, std::uint64_t blocks,
                            common::encoding::TextEncoding key_encoding, bool key_terminators,
                            std::uint64_t keyword_blocks_offset, const types::Limits& limits);

[[nodiscard]] Result<std::vector<common::descriptors::DecodedKeyRow>> decode_key_rows(
    std::span<const std::uint8_t> bytes, const common::descriptors::KeyRowContext& context);

}  // namespace quillet::format::v2::keyword
