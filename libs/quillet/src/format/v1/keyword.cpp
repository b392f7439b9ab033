/*
 * Parses the keyword section of engine generation 1, whose index is stored plain, so the bytes
 * read from the file go straight to the entry parser. parse_keyword_section reads the fixed
 * header, checks its counts and ranges, then reads the index and returns block descriptors with
 * the offset where the record section starts. The shared work lies in keyword_common; the other
 * functions bind it to generation 1 and to keys without terminators.
 */
#include "quillet/format/v1/keyword.hpp"

#include "../byte_reader.hpp"
#include "../keyword_common.hpp"

namespace quillet::format::v1::keyword {
namespace {

constexpr keyword_common::Engine kEngine{1};
// Four fields of 4 bytes each.
constexpr std::uint64_t kHeaderBytes = 16;

}  // namespace

// Key terminators are passed as false here and in parse_keyword_index_entries; the two must agree,
// or the counts would be checked against a different entry shape than the one parsed.
Result<std::uint64_t> validate_keyword_header_counts(std::uint64_t blocks, std::uint64_t keys,
                                                     std::uint64_t index_length,
                                                     std::uint64_t block_metadata_bytes) {
  return keyword_common::validate_counts(kEngine, blocks, keys, index_length, {}, false,
                                         block_metadata_bytes);
}

Result<std::vector<common::descriptors::KeyBlockDescriptor>> parse_keyword_index_entries(
    std::span<const std::uint8_t> index, std::uint64_t blocks,
    common::encoding::TextEncoding key_encoding, std::uint64_t keyword_blocks_offset,
    const types::Limits& limits) {
  return keyword_common::parse_entries(kEngine, index, blocks, key_encoding, false,
                                       keyword_blocks_offset, limits);
}

Result<std::vector<common::descriptors::DecodedKeyRow>> decode_key_rows(
    std::span<const std::uint8_t> bytes, const common::descriptors::KeyRowContext& context) {
  return keyword_common::decode_rows(kEngine, bytes, context);
}

Result<common::sections::KeywordSection> parse_keyword_section(
    const common::source::FileSource& source, const types::Header& header,
    common::encoding::TextEncoding key_encoding, std::uint64_t section_start,
    const types::OpenOptions& options, const std::shared_ptr<limits::MemoryBudget>& budget) {
  // Refused before anything is read, since this generation has no decryption step.
  if (header.encrypted != 0) {
    return error::fail(Error::unsupported("encrypted MDict version 1 keyword sections"));
  }
  const types::Limits& limits = options.limits;
  VORLANE_ASSIGN_OR_RETURN(auto header_reservation, budget->reserve(kHeaderBytes));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes fields, source.read_exact_at(section_start, kHeaderBytes,
                                                                      "keyword section header"));
  ByteReader reader{fields};
  // The results are dereferenced without a test because four 4-byte reads use exactly the 16 bytes
  // fetched. Widening a field means changing kHeaderBytes as well.
  std::uint64_t blocks = *reader.big_endian(4, "keyword section header");
  std::uint64_t keys = *reader.big_endian(4, "keyword section header");
  std::uint64_t index_length = *reader.big_endian(4, "keyword section header");
  std::uint64_t blocks_length = *reader.big_endian(4, "keyword section header");
  if (index_length > limits.key_index_bytes) {
    return error::fail(Error::limit("key_index_bytes", index_length, limits.key_index_bytes));
  }
  VORLANE_TRY(
      validate_keyword_header_counts(blocks, keys, index_length, limits.block_metadata_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t index_offset,
      checked_add(section_start, kHeaderBytes, "keyword index offset overflow"));
  // With a section start of 100, an index of 40 bytes and 500 bytes of key blocks, the index
  // starts at 116, the key blocks at 156 and the record section at 656.
  VORLANE_ASSIGN_OR_RETURN(
      auto offsets, keyword_common::section_offsets(index_offset, index_length, blocks_length));
  VORLANE_TRY(keyword_common::check_in_file(offsets, index_length, blocks_length, source.length(),
                                            "keyword index"));
  VORLANE_ASSIGN_OR_RETURN(auto index_reservation, budget->reserve(index_length));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes index,
                           source.read_exact_at(offsets.index, index_length, "keyword index"));
  // The text size is not known until the entries are parsed, so the upper bound for the whole
  // index is charged. Each block adds 88 bytes: 10 blocks add 880.
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t text_bound, key_encoding.max_decoded_len(index_length));
  std::uint64_t descriptor_bytes = 0;
  std::uint64_t metadata_bytes = 0;
  if (__builtin_mul_overflow(blocks, std::uint64_t{88}, &descriptor_bytes) ||
      __builtin_add_overflow(text_bound, descriptor_bytes, &metadata_bytes)) {
    return error::fail(Error::malformed("keyword metadata size overflow"));
  }
  VORLANE_ASSIGN_OR_RETURN(auto metadata_reservation, budget->reserve(metadata_bytes));
  common::sections::KeywordSection section;
  VORLANE_ASSIGN_OR_RETURN(
      section.descriptors,
      parse_keyword_index_entries(index, blocks, key_encoding, offsets.blocks, limits));
  // The entries were parsed on their own terms; this holds their totals against the header before
  // the header's key count is passed on.
  VORLANE_TRY(
      keyword_common::check_totals(section.descriptors, keys, blocks_length, source.length()));
  section.key_entry_total = keys;
  section.record_section_offset = offsets.record_section;
  // This is the estimate reserved above, not a measured size, and parse_with reserves it again for
  // the layout.
  section.retained_bytes = metadata_bytes;
  section.keyword_header = {section_start, kHeaderBytes};
  section.keyword_index = {offsets.index, index_length};
  section.keyword_blocks = {offsets.blocks, blocks_length};
  return section;
}

}  // namespace quillet::format::v1::keyword
