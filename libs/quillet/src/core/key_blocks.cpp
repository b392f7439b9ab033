/*
 * Decodes key blocks on demand, checks them against the layout and keeps the latest outcome in a
 * one-slot cache. A request takes the key-block mutex, answers from the slot if the index matches,
 * and otherwise reads, decompresses and parses the block under memory reservations. A requested
 * block must agree with its stored first and last keys and must not start before the last record
 * start of the block before it. Lookup by ordinal picks the block by binary search over the layout
 * and then uses the same cached path.
 */
#include <algorithm>

#include "quillet/core/mdict_file.hpp"
#include "quillet/error/compose.hpp"
#include "quillet/format/common/compression.hpp"

namespace quillet::core {
namespace {

using error::compose;
using keys::DecodedKeyBlock;

// Works out the budget charge for a decoded block: the longest possible decoded text plus 32 bytes
// per entry. With 100 entries that is 3200 bytes on top of the text bound.
Result<std::uint64_t> key_working_size(const format::common::descriptors::KeyBlockDescriptor& block,
                                       format::common::encoding::TextEncoding encoding) {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t text_bound, encoding.max_decoded_len(block.decoded_size));
  std::uint64_t metadata = 0;
  if (__builtin_mul_overflow(block.entry_count, std::uint64_t{32}, &metadata)) {
    return error::fail(Error::malformed("decoded key metadata size overflow"));
  }
  std::uint64_t total = 0;
  if (__builtin_add_overflow(text_bound, metadata, &total)) {
    return error::fail(Error::malformed("decoded key block size overflow"));
  }
  return total;
}

}  // namespace

Result<std::shared_ptr<const DecodedKeyBlock>> MdictFile::decode_key_block_uncached(
    std::size_t index) const {
  if (index >= layout_.key_blocks.size()) {
    return error::fail(Error::malformed("key block index out of range"));
  }
  const auto& block = layout_.key_blocks[index];
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t working, key_working_size(block, layout_.key_encoding));
  auto decoded = std::make_shared<DecodedKeyBlock>();
  // This reservation is stored in the block and lasts as long as the block does, while the two
  // below are locals for the raw and decompressed buffers. All three are taken before anything is
  // read, so a block over budget fails early.
  VORLANE_ASSIGN_OR_RETURN(decoded->reservation, budget_->reserve(working));
  VORLANE_ASSIGN_OR_RETURN(auto stored_reservation, budget_->reserve(block.stored_size));
  VORLANE_ASSIGN_OR_RETURN(auto decoded_reservation, budget_->reserve(block.decoded_size));
  VORLANE_ASSIGN_OR_RETURN(
      limits::Bytes stored,
      source_->read_exact_at(block.stored_offset, block.stored_size, "key block"));
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes bytes, format::common::compression::decode_block(
                                                    "key block", stored, block.decoded_size,
                                                    limits_, verify_checksums_));
  stored = {};
  format::common::descriptors::KeyRowContext context{
      block.entry_count, layout_.record_decoded_total, layout_.key_encoding};
  VORLANE_ASSIGN_OR_RETURN(decoded->rows, layout_.key_row_decoder(bytes, context));
  if (decoded->rows.empty()) return error::fail(Error::malformed("empty decoded key block"));
  VORLANE_ASSIGN_OR_RETURN(bool first,
                           key_summary_matches(decoded->rows.front().key, block.first_key));
  bool last = false;
  if (first) {
    VORLANE_ASSIGN_OR_RETURN(last, key_summary_matches(decoded->rows.back().key, block.last_key));
  }
  if (!first || !last) {
    return error::fail(
        Error::malformed("keyword block summaries do not match decoded boundary keys"));
  }
  return std::shared_ptr<const DecodedKeyBlock>(std::move(decoded));
}

// Compares two keys by their normalized forms, so a stored summary that differs from the decoded
// key only in ways normalization removes still matches. Both lengths are measured first, which
// lets the budget be charged before either copy is made.
Result<bool> MdictFile::key_summary_matches(std::string_view decoded,
                                            std::string_view summary) const {
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t a, normalizer_.normalized_len(decoded));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t b, normalizer_.normalized_len(summary));
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return error::fail(Error::malformed("normalized key summary size overflow"));
  }
  VORLANE_ASSIGN_OR_RETURN(auto reservation, budget_->reserve(sum));
  VORLANE_ASSIGN_OR_RETURN(std::string left, normalizer_.normalize(decoded));
  VORLANE_ASSIGN_OR_RETURN(std::string right, normalizer_.normalize(summary));
  return left == right;
}

// Needs an index of at least 1, or the subtraction wraps. The slot is used if it holds the
// previous block, as in a forward walk. Otherwise that block is decoded without its own
// cross-block check, which keeps this from recursing back to block 0.
Result<std::uint64_t> MdictFile::previous_block_last_start(std::size_t index) const {
  std::shared_ptr<const DecodedKeyBlock> previous;
  auto& slot = caches_->key_block;
  if (slot && slot->index == index - 1) {
    if (auto* failure = std::get_if<CachedFailure>(&slot->value))
      return error::fail(failure->replay());
    previous = std::get<std::shared_ptr<const DecodedKeyBlock>>(slot->value);
  } else {
    VORLANE_ASSIGN_OR_RETURN(previous, decode_key_block_uncached(index - 1));
  }
  if (previous->rows.empty()) return error::fail(Error::malformed("empty decoded key block"));
  return previous->rows.back().record_start;
}

Result<std::shared_ptr<const DecodedKeyBlock>> MdictFile::decode_key_block_locked(
    std::size_t index) const {
  if (index >= layout_.key_blocks.size()) {
    return error::fail(Error::malformed("key block index out of range"));
  }
  std::uint64_t floor = 0;
  if (index > 0) {
    VORLANE_ASSIGN_OR_RETURN(floor, previous_block_last_start(index));
  }
  // Only the start value of the previous block is still needed, so the slot is emptied before
  // decoding to give up the cache's hold on that block's budget.
  caches_->key_block.reset();
  VORLANE_ASSIGN_OR_RETURN(auto block, decode_key_block_uncached(index));
  // Equal starts are accepted across the boundary: a floor of 500 lets a first start of 500
  // through and rejects 499.
  if (index > 0 && block->rows.front().record_start < floor) {
    return error::fail(
        Error::malformed_composed(compose("record starts decrease across key blocks from ", floor,
                                          " to ", block->rows.front().record_start)));
  }
  return block;
}

Result<std::shared_ptr<const DecodedKeyBlock>> MdictFile::decode_key_block(
    std::size_t index) const {
  std::lock_guard lock(caches_->key_block_mutex);
  auto& slot = caches_->key_block;
  if (slot && slot->index == index) {
    if (auto* failure = std::get_if<CachedFailure>(&slot->value))
      return error::fail(failure->replay());
    return std::get<std::shared_ptr<const DecodedKeyBlock>>(slot->value);
  }
  auto block = decode_key_block_locked(index);
  if (block) {
    slot = CacheSlot<DecodedKeyBlock>{index, *block};
    return block;
  }
  // An early return can leave another block in the slot. It is cleared before the failure is
  // captured, since capturing may need budget too.
  caches_->key_block.reset();
  if (auto kept = CachedFailure::capture(block.error(), budget_)) {
    slot = CacheSlot<DecodedKeyBlock>{index, std::move(*kept)};
  }
  return block;
}

Result<std::optional<keys::KeyHit>> MdictFile::key_entry_at_ordinal(std::uint64_t ordinal) const {
  // An ordinal at or past the total is a plain miss, not an error.
  if (ordinal >= layout_.key_entry_total) return std::optional<keys::KeyHit>();
  const auto& blocks = layout_.key_blocks;
  // Finds the last block whose first ordinal is not above the target. With first ordinals 0, 100
  // and 250, ordinal 120 stops the search at 250, so the block before it, index 1, is used and the
  // entry is 120 - 100 = 20.
  auto after =
      std::upper_bound(blocks.begin(), blocks.end(), ordinal,
                       [](std::uint64_t n, const auto& block) { return n < block.first_ordinal; });
  if (after == blocks.begin())
    return error::fail(Error::malformed("key ordinal not covered by key blocks"));
  const auto& block = *(after - 1);
  std::uint64_t end = 0;
  if (__builtin_add_overflow(block.first_ordinal, block.entry_count, &end)) {
    return error::fail(Error::malformed("keyword entry count overflow"));
  }
  if (ordinal >= end) return error::fail(Error::malformed("key ordinal not covered by key blocks"));
  std::size_t index = static_cast<std::size_t>(after - 1 - blocks.begin());
  VORLANE_ASSIGN_OR_RETURN(auto decoded, decode_key_block(index));
  std::uint64_t entry = ordinal - block.first_ordinal;
  if (entry >= decoded->rows.size()) {
    return error::fail(Error::malformed_composed(compose(
        "key ordinal ", ordinal, " resolved past decoded block length ", decoded->rows.size())));
  }
  return std::optional<keys::KeyHit>(
      keys::KeyHit{std::move(decoded), index, static_cast<std::size_t>(entry)});
}

}  // namespace quillet::core
