/*
 * Builds a compressed block in one string: eight header bytes first, then room for the largest
 * possible zlib output, which is cut to the real length after compression.
 */
#include "stored_block.hpp"

#include <zlib.h>

#include <span>

#include "quillet/format/common/crypto.hpp"

namespace quillet::writer {

void put_big_endian(std::string& out, std::uint64_t value, int width) {
  // The cast keeps the low byte of each shift, so 0x0102 at width 4 gives 00 00 01 02.
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint32_t adler32_of(std::string_view bytes) {
  return format::common::crypto::adler32(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

vorlane_model::error::Result<std::string> zlib_block(std::string_view decoded, int level) {
  uLongf bound = compressBound(static_cast<uLong>(decoded.size()));
  std::string out;
  out.reserve(8 + bound);
  out.append("\x02\x00\x00\x00", 4);
  put_big_endian(out, adler32_of(decoded), 4);
  const std::size_t head = out.size();
  out.resize(head + bound);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + head), &bound,
                reinterpret_cast<const Bytef*>(decoded.data()), static_cast<uLong>(decoded.size()),
                level) != Z_OK) {
    return vorlane_model::error::fail("mdict_write_failed", "Не удалось сжать блок словаря");
  }
  // compress2 has replaced bound with the length it produced, so this drops the unused tail.
  out.resize(head + bound);
  return out;
}

}  // namespace quillet::writer
