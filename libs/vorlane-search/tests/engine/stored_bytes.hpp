#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace vorlane_search::testing {

// Bytes of a stored value, as written out in a test.
inline std::vector<std::byte> bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// A varint of twelve bytes, past the 64 bits any varint may hold.
inline std::vector<std::byte> overlong_varint() {
  std::vector<std::byte> out(11, std::byte{0x80});
  out.push_back(std::byte{0x01});
  return out;
}

}  // namespace vorlane_search::testing
