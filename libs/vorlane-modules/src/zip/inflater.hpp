#pragma once

#include <zlib.h>

#include <string>

namespace vorlane_modules::zip {

// A raw-deflate stream (no zlib or gzip wrapper) and the compressed bytes
// fed to it last.
class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }

  [[nodiscard]] bool init() {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    return ready_;
  }
  z_stream& stream() { return stream_; }
  std::string& input() { return input_; }
  bool ended = false;

 private:
  z_stream stream_{};
  std::string input_;
  bool ready_ = false;
};

}  // namespace vorlane_modules::zip
