#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillet/format/common/descriptors.hpp"
#include "quillet/format/common/encoding.hpp"
#include "quillet/format/common/sections.hpp"
#include "quillet/format/common/source.hpp"
#include "quillet/types/open_options.hpp"

// The parts of the keyword section that the two engine generations share,
// parameterised by the widths in which they differ.
namespace quillet::format::keyword_common {

struct Engine {
  int generation = 2;
  [[nodiscard]] std::size_t count_width() const { return generation == 1 ? 4 : 8; }
  [[nodiscard]] std::size_t key_length_width() const { return generation == 1 ? 1 : 2; }
};

// The smallest key index entry: counts and sizes, two empty keys and their
// terminators.
std::uint64_t minimum_entry_size(Engine engine, common::encoding::TextEncoding encoding,
                                 bool key_terminators);

Result<std::uint64_t> validate_counts(Engine engine, std::uint64_t blocks, std::uint64_t keys,
                                      std::uint64_t index_length,
                                      common::encoding::TextEncoding encoding, bool key_terminators,
                                      std::uint64_t block_metadata_bytes);

Result<std::vector<common::descriptors::KeyBlockDescriptor>> parse_entries(
    Engine engine, std::span<const std::uint8_t> index, std::uint64_t blocks,
    common::encoding::TextEncoding encoding, bool key_terminators, std::uint64_t blocks_offset,
    const types::Limits& limits);

// The section's offsets after its header: index, key blocks, record section.
struct Offsets {
  std::uint64_t index = 0;
  std::uint64_t blocks = 0;
  std::uint64_t record_section = 0;
};

Result<Offsets> section_offsets(std::uint64_t header_end, std::uint64_t stored_index_length,
                                std::uint64_t blocks_length);

// Both ends against the file length, with the index named `index_what`.
Result<void> check_in_file(const Offsets& offsets, std::uint64_t stored_index_length,
                           std::uint64_t blocks_length, std::uint64_t file_length,
                           std::string_view index_what);

// Key counts, stored sizes and block ranges against the header and the file.
Result<void> check_totals(const std::vector<common::descriptors::KeyBlockDescriptor>& blocks,
                          std::uint64_t keys, std::uint64_t blocks_length,
                          std::uint64_t file_length);

Result<std::vector<common::descriptors::DecodedKeyRow>> decode_rows(
    Engine engine, std::span<const std::uint8_t> bytes,
    const common::descriptors::KeyRowContext& context);

}  // namespace quillet::format::keyword_common
