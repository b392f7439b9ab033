/*
 * Wraps a packed byte source and gives out its inflated bytes through read(). refill() hands
 * blocks of input to zlib, read() inflates until there is some output, and check_limit() then
 * compares the running totals with the limits. The input may hold several gzip members, whose
 * contents are joined, and the stream ends when the input ends right after a member. Input that
 * stops inside a member is an error rather than a short text.
 */
#include "vorlane_dsl/gzip_source.hpp"

#include <zlib.h>

#include <algorithm>

#include "vorlane_dsl/archive_errors.hpp"
#include "vorlane_dsl/read_limits.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_dsl {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

namespace {

constexpr std::size_t kInputBytes = 65536;

std::unexpected<vorlane_model::error::AppError> not_gzip() {
  return fail("invalid_source", "Не удалось распаковать .dsl.dz");
}

}  // namespace

struct GzipSource::Stream {
  z_stream z{};
  bool open = false;
  // inflateEnd belongs to a successful inflateInit2, which open records.
  ~Stream() {
    if (open) inflateEnd(&z);
  }
};

bool looks_gzip(std::span<const char> head) {
  // Compared as unsigned, because 0x8B would be negative where char is signed.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
         static_cast<unsigned char>(head[1]) == 0x8B;
}

GzipSource::GzipSource(std::unique_ptr<ByteSource> packed, UnpackLimits limits)
    : packed_(std::move(packed)),
      limits_(limits),
      stream_(std::make_unique<Stream>()),
      input_(kInputBytes) {}

// Defaulted here because unique_ptr needs the complete Stream type to delete it.
GzipSource::~GzipSource() = default;

Result<std::unique_ptr<GzipSource>> GzipSource::open(std::unique_ptr<ByteSource> packed,
                                                     UnpackLimits limits) {
  std::unique_ptr<GzipSource> source(new GzipSource(std::move(packed), limits));
  // 16 + 15: a gzip wrapper around a window of up to 32 KiB.
  if (inflateInit2(&source->stream_->z, 16 + MAX_WBITS) != Z_OK) {
    return fail("internal_error", "Не удалось начать распаковку");
  }
  source->stream_->open = true;
  return source;
}

// Call it with avail_in at 0: it overwrites input_, and bytes not yet inflated would be lost.
Result<void> GzipSource::refill() {
  VORLANE_ASSIGN_OR_RETURN(const std::size_t count, packed_->read(input_));
  stream_->z.next_in = reinterpret_cast<Bytef*>(input_.data());
  stream_->z.avail_in = static_cast<uInt>(count);
  if (count == 0) input_ended_ = true;
  return {};
}

Result<void> GzipSource::check_limit() const {
  // The bound grows with the input read so far: with a max_ratio of 50, 65536 packed bytes allow
  // 3276800 unpacked ones. The product is taken in 128 bits so that it cannot overflow.
  const std::uint64_t packed = std::max<std::uint64_t>(1, packed_->position());
  const auto most = static_cast<unsigned __int128>(packed) * limits_.max_ratio;
  if (unpacked_ > limits_.max_bytes || unpacked_ > most) {
    return std::unexpected(archive_limit());
  }
  return {};
}

Result<std::size_t> GzipSource::read(std::span<char> buffer) {
  auto& z = stream_->z;
  z.next_out = reinterpret_cast<Bytef*>(buffer.data());
  // zlib counts the room in a uInt, so a larger buffer is filled just in part.
  const auto room = static_cast<uInt>(std::min<std::size_t>(buffer.size(), 1U << 30));
  z.avail_out = room;
  // Stops at the first output, so the result may be shorter than the buffer. For a non-empty
  // buffer, 0 means the end.
  while (z.avail_out == room && room > 0 && !finished_) {
    if (z.avail_in == 0 && !input_ended_) VORLANE_TRY(refill());
    if (member_ended_) {
      // Another member may follow; the end of the input ends the stream.
      if (z.avail_in == 0 && input_ended_) {
        finished_ = true;
        break;
      }
      // inflateReset leaves next_in and avail_in alone, so bytes left in the block become the
      // start of the next member.
      if (inflateReset(&z) != Z_OK) return not_gzip();
      member_ended_ = false;
    }
    // A member is still unfinished here, so the input was empty or cut short.
    if (z.avail_in == 0 && input_ended_) return not_gzip();
    // Z_BUF_ERROR just says that no progress was possible, so the loop goes on and fetches more
    // input.
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      member_ended_ = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return not_gzip();
    }
  }
  const std::size_t produced = room - z.avail_out;
  unpacked_ += produced;
  VORLANE_TRY(check_limit());
  return produced;
}

}  // namespace vorlane_dsl
