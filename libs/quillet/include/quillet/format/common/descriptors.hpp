#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillet/error/error.hpp"
#include "quillet/format/common/encoding.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "quillet/types/header.hpp"

namespace quillet::format::common::descriptors {

struct SectionRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// One key block as the key index describes it.
struct KeyBlockDescriptor {
  std::string first_key;
  std::string last_key;
  std::uint64_t entry_count = 0;
  std::uint64_t first_ordinal = 0;
  std::uint64_t stored_offset = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t decoded_size = 0;
};

// One record block as the record index describes it; offsets are absolute
// in the file (stored) and in the concatenated record data (decoded).
struct RecordBlockDescriptor {
  std::uint64_t stored_offset = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t decoded_offset = 0;
  std::uint64_t decoded_size = 0;
};

struct DecodedKeyRow {
  std::string key;
  std::uint64_t record_start = 0;
};

struct KeyRowContext {
  std::uint64_t entry_count = 0;
  std::uint64_t record_decoded_total = 0;
  encoding::TextEncoding encoding;
};

// Splits one decoded key block into rows: the engine-1 or engine-2 format.
using KeyRowDecoder = Result<std::vector<DecodedKeyRow>> (*)(std::span<const std::uint8_t> bytes,
                                                             const KeyRowContext& context);

// The header, keyword metadata and record metadata charged to the file's
// budget for as long as the layout lives.
struct RetainedBudget {
  limits::MemoryReservation header;
  limits::MemoryReservation keyword_metadata;
  limits::MemoryReservation record_metadata;
};

// What the header parser hands on.
struct HeaderParse {
  types::Header header;
  std::uint64_t header_end = 0;
  std::uint64_t retained_bytes = 0;
  SectionRange range;
};

// Section ranges in file order: header, keyword header, keyword index,
// keyword blocks, record header, record index, record blocks.
inline constexpr std::array<const char*, 7> kSectionNames = {
    "header",        "keyword header", "keyword index", "keyword blocks",
    "record header", "record index",   "record blocks"};

// Everything an open file needs to find and decode its blocks later.
struct ValidatedLayout {
  types::Header header;
  std::vector<KeyBlockDescriptor> key_blocks;
  std::vector<RecordBlockDescriptor> record_blocks;
  KeyRowDecoder key_row_decoder = nullptr;
  RetainedBudget retained;
  std::array<SectionRange, 7> sections{};
  std::uint64_t key_entry_total = 0;
  std::uint64_t record_decoded_total = 0;
  encoding::TextEncoding key_encoding;
  std::optional<encoding::TextEncoding> record_encoding;

  // Checks the invariants of the whole layout once more: sections back to
  // back, key ordinals and decoded record offsets without gaps.
  [[nodiscard]] Result<void> verify() const;
};

}  // namespace quillet::format::common::descriptors
