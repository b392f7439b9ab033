/*
 * Compresses a stream of decoded bytes in fixed-size blocks and tracks their sizes for the section
 * head. Between calls `pending_` stays shorter than a block, so there is room for at least one
 * byte.
 */
#include "record_blocks.hpp"

#include <algorithm>

#include "stored_block.hpp"
#include "vorlane_model/error/try.hpp"

namespace quillet::writer {

vorlane_model::error::Result<void> RecordBlocks::feed(std::string_view decoded) {
  while (!decoded.empty()) {
    const std::size_t room = block_bytes_ - pending_.size();
    const std::size_t taken = std::min(room, decoded.size());
    pending_.append(decoded.substr(0, taken));
    decoded.remove_prefix(taken);
    // With blocks of 10 and 7 bytes pending, a piece of 8 gives 3 to the full block and leaves 5
    // pending.
    if (pending_.size() == block_bytes_) VORLANE_TRY(store_pending());
  }
  return {};
}

vorlane_model::error::Result<void> RecordBlocks::close() {
  // Skipped when the data ended exactly on a block boundary, which avoids an empty block.
  if (!pending_.empty()) VORLANE_TRY(store_pending());
  return stored_.flush();
}

vorlane_model::error::Result<void> RecordBlocks::store_pending() {
  VORLANE_ASSIGN_OR_RETURN(std::string stored, zlib_block(pending_, zlib_level_));
  put_big_endian(index_, stored.size(), 8);
  // The decoded size must be read before `pending_` is cleared.
  put_big_endian(index_, pending_.size(), 8);
  ++blocks_;
  pending_.clear();
  return stored_.append(stored);
}

std::string RecordBlocks::section_head(std::uint64_t entries) const {
  std::string out;
  put_big_endian(out, blocks_, 8);
  put_big_endian(out, entries, 8);
  put_big_endian(out, index_.size(), 8);
  put_big_endian(out, stored_.size(), 8);
  return out + index_;
}

}  // namespace quillet::writer
