/*
 * Walks a file's key blocks or record blocks from first to last, handing out one item per call.
 * The key and record iterators both pull hits from the key block walk and turn each into an entry
 * with its own key text or a record descriptor. For the iterators, an empty result means the end.
 * An error is handed out once, after which they report only the end.
 */
#include "quillet/core/iter.hpp"

#include "quillet/limits/allocation.hpp"

namespace quillet::core::iter {

Result<std::optional<keys::KeyHit>> KeyBlockWalk::next_hit() {
  const std::size_t blocks = file_->layout().key_blocks.size();
  while (!finished_ && block_index_ < blocks) {
    if (!block_) {
      auto decoded = file_->decode_key_block(block_index_);
      if (!decoded) {
        finished_ = true;
        return std::unexpected(std::move(decoded).error());
      }
      block_ = std::move(*decoded);
      entry_index_ = 0;
    }
    if (entry_index_ < block_->rows.size()) {
      keys::KeyHit hit{block_, block_index_, entry_index_};
      // The walk drops its own hold on a block as soon as the last row is taken, so it does not
      // keep that block in memory while the next one is decoded.
      if (++entry_index_ == block_->rows.size()) {
        block_.reset();
        ++block_index_;
      }
      return std::optional<keys::KeyHit>(std::move(hit));
    }
    block_.reset();
    ++block_index_;
  }
  finished_ = true;
  return std::optional<keys::KeyHit>();
}

std::optional<Result<records::RecordDescriptor>> RecordIter::next() {
  if (finished_) return std::nullopt;
  auto hit = walk_.next_hit();
  if (!hit || !*hit) {
    finished_ = true;
    if (!hit) return Result<records::RecordDescriptor>(std::unexpected(std::move(hit).error()));
    return std::nullopt;
  }
  auto record = walk_.file().record_descriptor_from_hit(**hit);
  if (!record) finished_ = true;
  return record;
}

std::optional<Result<types::KeyEntry>> KeyIter::next() {
  if (finished_) return std::nullopt;
  auto hit = walk_.next_hit();
  if (!hit || !*hit) {
    finished_ = true;
    if (!hit) return Result<types::KeyEntry>(std::unexpected(std::move(hit).error()));
    return std::nullopt;
  }
  const keys::KeyHit& found = **hit;
  types::KeyEntry entry;
  const auto& descriptor = walk_.file().layout().key_blocks[found.block_index];
  // The ordinal counts over the whole file: entry 7 of a block whose first ordinal is 100 is key
  // 107.
  if (__builtin_add_overflow(descriptor.first_ordinal, found.entry_index, &entry.ordinal)) {
    finished_ = true;
    return Result<types::KeyEntry>(error::fail(Error::malformed("key ordinal overflow")));
  }
  auto key =
      limits::try_clone_string(found.block->rows[found.entry_index].key, "iterated physical key");
  if (!key) {
    finished_ = true;
    return Result<types::KeyEntry>(std::unexpected(std::move(key).error()));
  }
  entry.key = std::move(*key);
  return Result<types::KeyEntry>(std::move(entry));
}

std::optional<Result<std::size_t>> RecordBlockWalk::next() {
  if (finished_ || block_index_ >= file_->layout().record_blocks.size()) {
    finished_ = true;
    return std::nullopt;
  }
  auto decoded = file_->decode_record_block(block_index_);
  if (!decoded) {
    finished_ = true;
    return Result<std::size_t>(std::unexpected(std::move(decoded).error()));
  }
  // The caller gets the index of the block that has just decoded, and the counter moves on only
  // after success.
  return Result<std::size_t>(block_index_++);
}

}  // namespace quillet::core::iter
