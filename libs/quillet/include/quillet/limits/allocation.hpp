#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/error/error.hpp"

namespace quillet::limits {

using Bytes = std::vector<std::uint8_t>;

// Grows the capacity to exactly size + `additional` elements, turning a
// refusal of the allocator into AllocationFailed instead of an exception.
template <class T>
[[nodiscard]] Result<void> try_reserve_vec(std::vector<T>& vector, std::uint64_t additional,
                                           std::string_view what) {
  if (vector.capacity() - vector.size() >= additional) return {};
  std::uint64_t count = 0;
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  bool overflow = __builtin_add_overflow(vector.size(), additional, &count);
  if (!overflow) overflow = __builtin_mul_overflow(count, sizeof(T), &bytes);
  if (overflow || count > vector.max_size()) {
    return error::fail(
        Error::allocation(what, overflow ? std::numeric_limits<std::uint64_t>::max() : bytes));
  }
  try {
    vector.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return error::fail(Error::allocation(what, bytes));
  } catch (const std::length_error&) {
    return error::fail(Error::allocation(what, bytes));
  }
  return {};
}

// A zero-filled buffer of `length` bytes, or AllocationFailed.
[[nodiscard]] Result<Bytes> try_zeroed_bytes(std::uint64_t length, std::string_view what);

// An owned copy of `bytes`, or AllocationFailed.
[[nodiscard]] Result<Bytes> try_copy_bytes(const std::uint8_t* data, std::uint64_t length,
                                           std::string_view what);

[[nodiscard]] Result<std::string> try_clone_string(std::string_view text, std::string_view what);

// Makes room for `additional` more bytes in a text, or AllocationFailed.
[[nodiscard]] Result<void> try_reserve_text(std::string& text, std::uint64_t additional,
                                            std::string_view what);

}  // namespace quillet::limits
