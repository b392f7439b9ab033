/*
 * Parses the keyword section of engine generation 2, whose index is a stored block that may be
 * scrambled and has to be decoded before its entries can be read. parse_keyword_section runs the
 * steps in a fixed order: header and checksum, lengths and counts, file ranges, index read,
 * unscrambling, decoding, entries, totals. The byte order of the header checksum decides whether
 * keys have terminators, and that flag must reach both the count check and the entry parser. The
 * result holds descriptors, section ranges and the record section's offset.
 */
#include "quillet/format/v2/keyword.hpp"

#include "../byte_reader.hpp"
#include "../keyword_common.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/format/common/compression.hpp"
#include "quillet/format/common/crypto.hpp"
#include "quillet/format/v2/crypto.hpp"

namespace quillet::format::v2::keyword {
namespace {

constexpr keyword_common::Engine kEngine{2};
// Five fields of 8 bytes and a checksum of 4.
constexpr std::uint64_t kHeaderBytes = 44;

// The stored length places the index and what follows it in the file, while the decoded length
// governs the count check and the memory for the unpacked index. Mixing them up would shift the
// key blocks and the record section.
struct KeywordHeader {
  std::uint64_t blocks = 0;
  std::uint64_t keys = 0;
  std::uint64_t decoded_index_length = 0;
  std::uint64_t stored_index_length = 0;
  std::uint64_t blocks_length = 0;
  bool key_terminators = true;
};

// A checksum stored little-endian marks a key index without terminators.
Result<KeywordHeader> read_keyword_header(std::span<const std::uint8_t> fields, bool verify) {
  ByteReader reader{fields};
  KeywordHeader header;
  // These reads need no error test, since the caller fetched exactly the 44 bytes they consume
  // together.
  header.blocks = *reader.big_endian(8, "keyword section header");
  header.keys = *reader.big_endian(8, "keyword section header");
  header.decoded_index_length = *reader.big_endian(8, "keyword section header");
  header.stored_index_length = *reader.big_endian(8, "keyword section header");
  header.blocks_length = *reader.big_endian(8, "keyword section header");
  // The checksum covers the five fields before it and not itself.
  std::uint32_t computed = common::crypto::adler32(fields.first(40));
  std::uint32_t big = static_cast<std::uint32_t>(*reader.big_endian(4, "keyword section header"));
  // Stored bytes 11 22 33 44 give big = 0x11223344 and little = 0x44332211, so one read serves
  // both comparisons.
  std::uint32_t little = __builtin_bswap32(big);
  if (computed == big) return header;
  if (computed == little) {
    header.key_terminators = false;
    return header;
  }
  // With verification off, a checksum that matches in neither order is accepted and the keys are
  // taken to have terminators.
  if (verify) return error::fail(Error::checksum("keyword section header", big, computed));
  return header;
}

// Runs before either length is used for offsets, reservations or reads. Both the stored and the
// decoded length are held to the same key_index_bytes limit.
Result<void> check_index_lengths(const KeywordHeader& header, const types::Limits& limits) {
  if (header.decoded_index_length > limits.key_index_bytes) {
    return error::fail(Error::limit("key_index_decompressed_bytes", header.decoded_index_length,
                                    limits.key_index_bytes));
  }
  if (header.stored_index_length > limits.key_index_bytes) {
    return error::fail(Error::limit("key_index_compressed_bytes", header.stored_index_length,
                                    limits.key_index_bytes));
  }
  // The caller takes bytes 4 to 7 and skips the first 8, so a shorter block would be indexed past
  // its end. Exactly 8 leaves an empty payload.
  if (header.stored_index_length < 8) {
    return error::fail(Error::malformed_composed(error::compose(
        "keyword index block is ", header.stored_index_length, " bytes; at least 8 are required")));
  }
  return {};
}

// Upper bound for what the parsed index keeps: the longest text the decoded index could yield plus
// 88 bytes per block, so a bound of 6000 with 10 blocks gives 6880. Overflow in either step is
// reported as malformed.
Result<std::uint64_t> metadata_estimate(common::encoding::TextEncoding encoding,
                                        std::uint64_t decoded_index_length, std::uint64_t blocks) {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t text_bound,
                           encoding.max_decoded_len(decoded_index_length));
  std::uint64_t descriptor_bytes = 0;
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(blocks, std::uint64_t{88}, &descriptor_bytes) ||
      __builtin_add_overflow(text_bound, descriptor_bytes, &total)) {
    return error::fail(Error::malformed("keyword metadata size overflow"));
  }
  return total;
}

}  // namespace

// Takes the decoded index length, because the entries being counted lie in the unpacked index and
// not in its stored form.
Result<std::uint64_t> validate_keyword_header_counts(std::uint64_t blocks, std::uint64_t keys,
                                                     std::uint64_t decoded_index_length,
                                                     common::encoding::TextEncoding key_encoding,
                                                     bool key_terminators,
                                                     std::uint64_t block_metadata_bytes) {
  return keyword_common::validate_counts(kEngine, blocks, keys, decoded_index_length, key_encoding,
                                         key_terminators, block_metadata_bytes);
}

Result<std::vector<common::descriptors::KeyBlockDescriptor>> parse_keyword_index_entries(
    std::span<const std::uint8_t> index, std::uint64_t blocks,
    common::encoding::TextEncoding key_encoding, bool key_terminators,
    std::uint64_t keyword_blocks_offset, const types::Limits& limits) {
  return keyword_common::parse_entries(kEngine, index, blocks, key_encoding, key_terminators,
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
  const types::Limits& limits = options.limits;
  VORLANE_ASSIGN_OR_RETURN(auto header_reservation, budget->reserve(kHeaderBytes));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes fields, source.read_exact_at(section_start, kHeaderBytes,
                                                                      "keyword section header"));
  // The verify option affects the error alone; the checksum is computed either way, because it
  // also settles the terminator flag.
  VORLANE_ASSIGN_OR_RETURN(KeywordHeader keyword,
                           read_keyword_header(fields, options.verify_checksums));
  VORLANE_TRY(check_index_lengths(keyword, limits));
  VORLANE_TRY(validate_keyword_header_counts(keyword.blocks, keyword.keys,
                                             keyword.decoded_index_length, key_encoding,
                                             keyword.key_terminators, limits.block_metadata_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t index_offset,
      checked_add(section_start, kHeaderBytes, "keyword index offset overflow"));
  VORLANE_ASSIGN_OR_RETURN(
      auto offsets, keyword_common::section_offsets(index_offset, keyword.stored_index_length,
                                                    keyword.blocks_length));
  // Range checks use the stored length and come before the index is reserved or read.
  VORLANE_TRY(keyword_common::check_in_file(offsets, keyword.stored_index_length,
                                            keyword.blocks_length, source.length(),
                                            "keyword index block"));
  VORLANE_ASSIGN_OR_RETURN(auto stored_reservation, budget->reserve(keyword.stored_index_length));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes stored,
      source.read_exact_at(offsets.index, keyword.stored_index_length, "keyword index block"));
  // Unscrambling works in place and must come before decode_block. The first 8 bytes stay as
  // stored, and 4 of them, the checksum, supply the key, so they are copied into an array of the
  // fixed size the call takes.
  if ((header.encrypted & 2) != 0) {
    std::uint8_t checksum[4] = {stored[4], stored[5], stored[6], stored[7]};
    crypto::decrypt_keyword_index_block(checksum, std::span(stored).subspan(8));
  }
  // The stored block, the decoded index and the metadata are in use together, so the budget has to
  // cover all three at once. The last two are reserved before decoding starts.
  VORLANE_ASSIGN_OR_RETURN(auto decoded_reservation, budget->reserve(keyword.decoded_index_length));
  VORLANE_ASSIGN_OR_RETURN(
      std::uint64_t metadata_bytes,
      metadata_estimate(key_encoding, keyword.decoded_index_length, keyword.blocks));
  VORLANE_ASSIGN_OR_RETURN(auto metadata_reservation, budget->reserve(metadata_bytes));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes index,
      common::compression::decode_block("keyword index block", stored, keyword.decoded_index_length,
                                        limits, options.verify_checksums));
  common::sections::KeywordSection section;
  // The terminator flag from the header must be the one used here, or the parser would lose its
  // place after the first key.
  VORLANE_ASSIGN_OR_RETURN(
      section.descriptors,
      parse_keyword_index_entries(index, keyword.blocks, key_encoding, keyword.key_terminators,
                                  offsets.blocks, limits));
  VORLANE_TRY(keyword_common::check_totals(section.descriptors, keyword.keys, keyword.blocks_length,
                                           source.length()));
  section.key_entry_total = keyword.keys;
  section.record_section_offset = offsets.record_section;
  // The estimate is handed on so that parse_with can reserve it for the layout; the stored and
  // decoded buffers end with this function.
  section.retained_bytes = metadata_bytes;
  section.keyword_header = {section_start, kHeaderBytes};
  section.keyword_index = {offsets.index, keyword.stored_index_length};
  section.keyword_blocks = {offsets.blocks, keyword.blocks_length};
  return section;
}

}  // namespace quillet::format::v2::keyword
