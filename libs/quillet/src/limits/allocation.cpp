/*
 * Turns memory exhaustion into error results for byte buffers and strings, so that a length read
 * from input can be refused without an exception reaching the caller. Room is obtained first and
 * contents are written afterwards; the caller's `what` label travels into the error.
 */
#include "quillet/limits/allocation.hpp"

#include <cstring>

namespace quillet::limits {

Result<Bytes> try_zeroed_bytes(std::uint64_t length, std::string_view what) {
  // Compared as 64-bit values before the cast, so an oversized length cannot be cut down to a
  // smaller size_t.
  if (length > Bytes().max_size()) return error::fail(Error::allocation(what, length));
  try {
    return Bytes(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return error::fail(Error::allocation(what, length));
  } catch (const std::length_error&) {
    return error::fail(Error::allocation(what, length));
  }
}

Result<Bytes> try_copy_bytes(const std::uint8_t* data, std::uint64_t length,
                             std::string_view what) {
  Bytes out;
  if (auto room = try_reserve_vec(out, length, what); !room) {
    return std::unexpected(std::move(room).error());
  }
  // With length 0 the pointer is not touched, so `data` may then be null.
  if (length > 0) out.assign(data, data + length);
  return out;
}

Result<void> try_reserve_text(std::string& text, std::uint64_t additional, std::string_view what) {
  std::uint64_t total = 0;
  if (__builtin_add_overflow(text.size(), additional, &total) || total > text.max_size()) {
    // The real total may not fit in 64 bits here, so the largest value is reported in its place.
    return error::fail(Error::allocation(what, std::numeric_limits<std::uint64_t>::max()));
  }
  if (text.capacity() >= total) return {};
  try {
    text.reserve(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    return error::fail(Error::allocation(what, total));
  } catch (const std::length_error&) {
    return error::fail(Error::allocation(what, total));
  }
  return {};
}

Result<std::string> try_clone_string(std::string_view text, std::string_view what) {
  std::string out;
  if (auto room = try_reserve_text(out, text.size(), what); !room) {
    return std::unexpected(std::move(room).error());
  }
  // The capacity already covers the text, so this append does not have to allocate.
  out.append(text);
  return out;
}

}  // namespace quillet::limits
