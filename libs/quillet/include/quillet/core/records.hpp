#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quillet/limits/allocation.hpp"
#include "quillet/limits/memory_budget.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace quillet::core::records {

// The decoded bytes of one record block, charged to the budget while alive.
struct DecodedRecordBlock {
  limits::Bytes bytes;
  limits::MemoryReservation reservation;
};

// Where a key's record lies in the concatenated record data (end exclusive).
struct RecordDescriptor {
  std::string key;
  std::uint64_t ordinal = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Where streamed record bytes go; a failure of the sink ends the stream and
// comes back as an Io error carrying it.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  [[nodiscard]] virtual vorlane_model::error::Result<void> write_all(
      std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace quillet::core::records
