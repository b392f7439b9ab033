/*
 * Reads a packed blob front to back: `take` cuts bytes off `rest_` and the section readers build
 * on it, so sections must be requested in the order they were written. Results are views into the
 * blob, not copies, and last only as long as its bytes. A failed read may already have consumed
 * the count.
 */
#include "blob_reader.hpp"

namespace vorlane_search::morphology::blob {

std::optional<std::size_t> StringTable::find(std::string_view key) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    auto middle = low + (high - low) / 2;
    auto order = (*this)[middle].compare(key);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

std::optional<std::span<const std::byte>> BlobReader::take(std::size_t size) {
  if (size > rest_.size()) return std::nullopt;
  auto taken = rest_.first(size);
  rest_ = rest_.subspan(size);
  return taken;
}

std::optional<std::span<const std::byte>> BlobReader::take_padded(std::size_t size) {
  auto taken = take(size);
  if (!taken) return std::nullopt;
  // Skips to the next multiple of 4: size 6 skips 2 bytes, size 8 skips none.
  if (!take((4 - size % 4) % 4)) return std::nullopt;
  return taken;
}

std::optional<std::uint32_t> BlobReader::u32() {
  auto bytes = take(4);
  if (!bytes) return std::nullopt;
  return U32Array(bytes->data(), 1)[0];
}

std::optional<U32Array> BlobReader::u32_array() {
  auto count = u32();
  // Dividing what remains bounds the count without overflow, and it guarantees that the `take`
  // below succeeds.
  if (!count || *count > rest_.size() / 4) return std::nullopt;
  auto bytes = take(std::size_t{*count} * 4);
  return U32Array(bytes->data(), *count);
}

std::optional<U16Array> BlobReader::u16_array() {
  auto count = u32();
  if (!count || *count > rest_.size() / 2) return std::nullopt;
  auto bytes = take_padded(std::size_t{*count} * 2);
  if (!bytes) return std::nullopt;
  return U16Array(bytes->data(), *count);
}

std::optional<std::span<const std::byte>> BlobReader::byte_array() {
  auto count = u32();
  if (!count) return std::nullopt;
  return take_padded(*count);
}

std::optional<StringTable> BlobReader::string_table() {
  auto count = u32();
  // `>=` leaves room for the extra closing offset: with 12 bytes left, a count of 2 passes and its
  // 3 offsets fill them.
  if (!count || *count >= rest_.size() / 4) return std::nullopt;
  auto offsets_bytes = take(std::size_t{*count + 1} * 4);
  U32Array offsets(offsets_bytes->data(), *count + 1);
  if (offsets[0] != 0) return std::nullopt;
  // Offsets that never fall, the last being the text size, keep every string inside the text.
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] < offsets[i - 1]) return std::nullopt;
  }
  auto text = take_padded(offsets[*count]);
  if (!text) return std::nullopt;
  return StringTable(offsets, reinterpret_cast<const char*>(text->data()));
}

}  // namespace vorlane_search::morphology::blob
