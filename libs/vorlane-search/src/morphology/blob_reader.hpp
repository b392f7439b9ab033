#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

// Views over the packed morphology data (layout in blob_format.hpp). Reading a
// section checks it against the bytes that remain, and string tables check
// their offsets once, so lookups afterwards stay inside the data.
namespace vorlane_search::morphology::blob {

// The blobs are written little-endian and read in place.
static_assert(std::endian::native == std::endian::little);

// An array of little-endian integers read in place; memcpy keeps unaligned
// reads defined.
template <class Integer>
class PackedArray {
 public:
  PackedArray() = default;
  PackedArray(const std::byte* data, std::size_t count) : data_(data), count_(count) {}
  [[nodiscard]] std::size_t size() const { return count_; }
  // The caller keeps `index` below size().
  [[nodiscard]] Integer operator[](std::size_t index) const {
    Integer value;
    std::memcpy(&value, data_ + sizeof(Integer) * index, sizeof value);
    return value;
  }

 private:
  const std::byte* data_ = nullptr;
  std::size_t count_ = 0;
};

using U32Array = PackedArray<std::uint32_t>;
using U16Array = PackedArray<std::uint16_t>;

class StringTable {
 public:
  StringTable() = default;
  StringTable(U32Array offsets, const char* text) : offsets_(offsets), text_(text) {}
  [[nodiscard]] std::size_t size() const { return offsets_.size() - 1; }
  [[nodiscard]] std::string_view operator[](std::size_t index) const {
    auto begin = offsets_[index];
    return {text_ + begin, offsets_[index + 1] - begin};
  }
  // Binary search; only for tables written in ascending byte order.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view key) const;

 private:
  U32Array offsets_{nullptr, 1};
  const char* text_ = nullptr;
};

// The failure of data that does not hold what its layout promises.
inline std::unexpected<vorlane_model::error::AppError> broken_data() {
  return vorlane_model::error::fail("invalid_data", vorlane_model::error::kInvalidDataMessage);
}

class BlobReader {
 public:
  explicit BlobReader(std::span<const std::byte> bytes) : rest_(bytes) {}

  [[nodiscard]] std::optional<std::uint32_t> u32();
  [[nodiscard]] std::optional<U32Array> u32_array();
  [[nodiscard]] std::optional<U16Array> u16_array();
  [[nodiscard]] std::optional<std::span<const std::byte>> byte_array();
  [[nodiscard]] std::optional<StringTable> string_table();
  [[nodiscard]] bool at_end() const { return rest_.empty(); }

 private:
  std::optional<std::span<const std::byte>> take(std::size_t size);
  std::optional<std::span<const std::byte>> take_padded(std::size_t size);

  std::span<const std::byte> rest_;
};

}  // namespace vorlane_search::morphology::blob
