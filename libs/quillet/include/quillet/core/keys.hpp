#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "quillet/format/common/descriptors.hpp"
#include "quillet/limits/memory_budget.hpp"

namespace quillet::core::keys {

// The rows of one key block in stored order, with the working memory they
// are charged.
struct DecodedKeyBlock {
  std::vector<format::common::descriptors::DecodedKeyRow> rows;
  limits::MemoryReservation reservation;
};

// A key found by ordinal: its block, the block's index, the row inside it.
struct KeyHit {
  std::shared_ptr<const DecodedKeyBlock> block;
  std::size_t block_index = 0;
  std::size_t entry_index = 0;
};

}  // namespace quillet::core::keys
