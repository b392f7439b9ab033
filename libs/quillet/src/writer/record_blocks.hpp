#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spool.hpp"

namespace quillet::writer {

// Cuts the decoded records, in file order, into blocks of `block_bytes`
// (the last one shorter; a value may run across blocks), stores each
// zlib-compressed in a spool and keeps the record index beside it.
class RecordBlocks {
 public:
  RecordBlocks(Spool stored, std::size_t block_bytes, int zlib_level)
      : stored_(std::move(stored)), block_bytes_(block_bytes), zlib_level_(zlib_level) {}

  [[nodiscard]] vorlane_model::error::Result<void> feed(std::string_view decoded);
  // Stores the last partial block; call once, before reading the parts.
  [[nodiscard]] vorlane_model::error::Result<void> close();

  // The section's head: block count, entry count, index length and stored
  // length, each big-endian 64-bit, then the index (stored and decoded size
  // of each block).
  [[nodiscard]] std::string section_head(std::uint64_t entries) const;
  [[nodiscard]] const Spool& stored() const { return stored_; }

 private:
  [[nodiscard]] vorlane_model::error::Result<void> store_pending();

  Spool stored_;
  std::size_t block_bytes_;
  int zlib_level_;
  std::string pending_;
  std::string index_;
  std::uint64_t blocks_ = 0;
};

}  // namespace quillet::writer
