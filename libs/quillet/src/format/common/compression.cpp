#include "quillet/format/common/compression.hpp"

#include <zlib.h>

#include <limits>

#include "quillet/error/compose.hpp"
#include "quillet/format/common/crypto.hpp"

namespace quillet::format::common::compression {
namespace {

using error::compose;

std::string_view inflate_outcome(int status, const z_stream& stream) {
  switch (status) {
    case Z_DATA_ERROR:
      return stream.msg != nullptr && std::string_view(stream.msg) == "incorrect data check"
                 ? "trailer checksum mismatch"
                 : "corrupt data";
    case Z_BUF_ERROR:
      return stream.avail_out == 0 ? "output does not fit" : "input ended early";
    case Z_OK:
      return stream.avail_out == 0 ? "output does not fit" : "input ended early";
    case Z_MEM_ERROR:
      return "out of memory";
    case Z_NEED_DICT:
      return "preset dictionary required";
    case Z_STREAM_ERROR:
      return "stream error";
    default:
      return "inflate failed";
  }
}

Result<void> size_mismatch(std::string_view what, std::uint64_t length, std::uint64_t expected) {
  return error::fail(Error::malformed_composed(
      compose(what, " decompressed to ", length, " bytes, expected ", expected)));
}

std::string tag_text(std::span<const std::uint8_t> tag) {
  return compose("[", tag[0], ", ", tag[1], ", ", tag[2], ", ", tag[3], "]");
}

}  // namespace

Result<limits::Bytes> decode_uncompressed_block(std::string_view what,
                                                std::span<const std::uint8_t> payload,
                                                std::uint64_t expected_size) {
  if (payload.size() != expected_size) {
    return error::fail(Error::malformed_composed(compose(
        what, " contains ", payload.size(), " uncompressed bytes, expected ", expected_size)));
  }
  return limits::try_copy_bytes(payload.data(), payload.size(), what);
}

Result<limits::Bytes> decode_zlib_block(std::string_view what,
                                        std::span<const std::uint8_t> payload,
                                        std::uint64_t expected_size, bool verify_checksums) {
  VORLANE_ASSIGN_OR_RETURN(limits::Bytes out, limits::try_zeroed_bytes(expected_size, what));
  if (payload.size() > std::numeric_limits<uInt>::max() ||
      expected_size > std::numeric_limits<uInt>::max()) {
    return error::fail(Error::malformed_composed(
        compose("invalid or oversized zlib block in ", what, ": block too large for one call")));
  }
  z_stream stream{};
  int init = inflateInit(&stream);
  if (init != Z_OK) {
    return error::fail(Error::malformed_composed(
        compose("invalid or oversized zlib block in ", what, ": ", inflate_outcome(init, stream))));
  }
  // With checksums off the stream's own Adler-32 trailer goes unchecked too,
  // so one flag decides whether stored checksums matter.
  if (!verify_checksums) inflateValidate(&stream, 0);
  stream.next_in = const_cast<Bytef*>(payload.data());
  stream.avail_in = static_cast<uInt>(payload.size());
  // An empty buffer may have no storage, and zlib refuses a null output
  // pointer even when no room is asked for.
  Bytef no_room = 0;
  stream.next_out = out.empty() ? &no_room : out.data();
  stream.avail_out = static_cast<uInt>(expected_size);
  int status = inflate(&stream, Z_FINISH);
  std::uint64_t produced = stream.total_out;
  std::uint64_t left = stream.avail_in;
  std::string outcome(inflate_outcome(status, stream));
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    return error::fail(Error::malformed_composed(
        compose("invalid or oversized zlib block in ", what, ": ", outcome)));
  }
  if (left > 0) {
    return error::fail(Error::malformed_composed(
        compose("zlib block in ", what, " has ", left, " trailing compressed bytes")));
  }
  if (produced != expected_size) {
    VORLANE_TRY(size_mismatch(what, produced, expected_size));
  }
  return out;
}

Result<limits::Bytes> decode_block(std::string_view what, std::span<const std::uint8_t> stored,
                                   std::uint64_t expected_size, const types::Limits& limits,
                                   bool verify_checksums) {
  if (stored.size() <= 7) return error::fail(Error::truncated(what, 8, stored.size()));
  if (stored.size() > limits.compressed_block_bytes) {
    return error::fail(
        Error::limit("compressed_block_bytes", stored.size(), limits.compressed_block_bytes));
  }
  if (expected_size > limits.decompressed_block_bytes) {
    return error::fail(
        Error::limit("decompressed_block_bytes", expected_size, limits.decompressed_block_bytes));
  }
  std::span<const std::uint8_t> tag = stored.first(4);
  std::span<const std::uint8_t> payload = stored.subspan(8);
  bool zero_high = tag[1] == 0 && tag[2] == 0 && tag[3] == 0;
  Result<limits::Bytes> decoded = error::fail(Error::malformed(""));
  if (zero_high && tag[0] == 0) {
    decoded = decode_uncompressed_block(what, payload, expected_size);
  } else if (zero_high && tag[0] == 2) {
    decoded = decode_zlib_block(what, payload, expected_size, verify_checksums);
  } else if (zero_high && tag[0] == 1) {
    return error::fail(Error::unsupported("LZO compressed blocks (enable the `lzo` feature)"));
  } else {
    return error::fail(
        Error::malformed_composed(compose("unknown compression tag: ", tag_text(tag))));
  }
  if (!decoded) return decoded;
  if (decoded->size() != expected_size) {
    VORLANE_TRY(size_mismatch(what, decoded->size(), expected_size));
  }
  if (!verify_checksums) return decoded;
  std::uint32_t stored_sum = static_cast<std::uint32_t>(stored[4]) << 24 |
                             static_cast<std::uint32_t>(stored[5]) << 16 |
                             static_cast<std::uint32_t>(stored[6]) << 8 | stored[7];
  std::uint32_t actual = crypto::adler32(*decoded);
  if (actual != stored_sum) return error::fail(Error::checksum(what, stored_sum, actual));
  return decoded;
}

}  // namespace quillet::format::common::compression
