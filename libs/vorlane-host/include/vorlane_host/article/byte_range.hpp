#pragma once

#include <cstdint>
#include <string_view>

#include "vorlane_model/article/byte_range.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::resources {

inline constexpr std::size_t kMaxRangeHeaderBytes = 128;

// One "bytes=first-last", "bytes=first-" or "bytes=-suffix" range of a
// resource of `total` bytes, with both ends set and the last capped at the
// resource's end. Several ranges, other units, malformed numbers, a value
// over kMaxRangeHeaderBytes, an empty resource, and a range that starts past
// the end fail with range_not_satisfiable "Запрошенный диапазон ресурса
// недоступен".
[[nodiscard]] vorlane_model::error::Result<vorlane_model::article::ByteRange> parse_http_range(
    std::string_view value, std::uint64_t total);

}  // namespace vorlane_host::resources
