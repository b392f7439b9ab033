#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

// Views over the packed morphology data (layout in blob_format.hpp). Reading a
// section checks it against the bytes that remain, and string tables check
// their offsets once, so lookups afterwards stay inside the data.
namespace vorlane_search::morphology::blob {

inline std::uint32_t load_u32(const std::byte* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline std::uint16_t load_u16(const std::byte* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

class U32Array {
 public:
  U32Array() = default;
  U32Array(const std::byte* data, std::size_t count) : data_(data), count_(count) {}
  [[nodiscard]] std::size_t size() const { return count_; }
  // The caller keeps `index` below size().
  [[nodiscard]] std::uint32_t operator[](std::size_t index) const {
    return load_u32(data_ + 4 * index);
  }

 private:
  const std::byte* data_ = nullptr;
  std::size_t count_ = 0;
};

class U16Array {
 public:
  U16Array() = default;
  U16Array(const std::byte* data, std::size_t count) : data_(data), count_(count) {}
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::uint16_t operator[](std::size_t index) const {
    return load_u16(data_ + 2 * index);
  }

 private:
  const std::byte* data_ = nullptr;
  std::size_t count_ = 0;
};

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
