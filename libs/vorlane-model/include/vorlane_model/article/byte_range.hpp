#pragma once

#include <cstdint>
#include <optional>

namespace vorlane_model::article {

// A byte range of a resource: the first byte and, when present, the last one
// (inclusive); without `end` the range runs to the resource's last byte.
struct ByteRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace vorlane_model::article
