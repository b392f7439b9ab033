/*
 * Owns one zlib compression stream; init() must return true before stream() is used, and only then
 * does the destructor call deflateEnd().
 */
#pragma once

#include <zlib.h>

namespace vorlane_modules::zip {

// A raw-deflate compressor (no zlib or gzip wrapper).
class Deflater {
 public:
  Deflater() = default;
  // zlib's internal state points back at its z_stream, so the object must stay where it is.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  [[nodiscard]] bool init() {
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace vorlane_modules::zip
