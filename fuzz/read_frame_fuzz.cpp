// The worker protocol's frame reader over a stream of lines. Each frame it
// gives must be the envelope its line holds; it must stop at the first line
// that is too long, unfinished or not one envelope, with that line's error.
//
// The first input byte picks the read buffer's size and may pad the first
// line to just under, at or just over the frame limit, which the fuzzer
// would not reach by itself within its input length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "memory_file.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_sdk/protocol/frame_limits.hpp"
#include "vorlane_module_sdk/protocol/read_frame.hpp"

namespace {

using vorlane_module_contracts::wire::WireEnvelopeV1;
using vorlane_module_sdk::protocol::kMaxFrameBytes;

std::string make_stream(std::uint8_t control, std::string_view rest) {
  std::string stream(rest);
  // 1, 2, 3: limit - 1, limit, limit + 1; anything else: no padding. Padded
  // inputs are slow, so most inputs go without.
  const std::size_t pad_mode = control % 16;
  if (pad_mode == 0 || pad_mode > 3) return stream;
  const std::size_t with_newline = kMaxFrameBytes - 2 + pad_mode;
  auto newline = stream.find('\n');
  if (newline == std::string::npos) {
    stream.push_back('\n');
    newline = stream.size() - 1;
  }
  if (newline + 1 < with_newline) stream.insert(newline, with_newline - 1 - newline, ' ');
  return stream;
}

std::size_t buffer_capacity(std::uint8_t control) {
  // Tiny buffers split lines and newlines across reads; they are only used
  // without padding, where lines stay short.
  static constexpr std::size_t kSizes[] = {8192, 1, 7, 64, 1 << 20};
  const std::size_t pick = (control / 16) % std::size(kSizes);
  const bool padded = control % 16 != 0 && control % 16 <= 3;
  if (padded && kSizes[pick] < 64) return 8192;
  return kSizes[pick];
}

void expect_error(const vorlane_model::error::AppError& error, std::string_view code) {
  VORLANE_FUZZ_CHECK(error.code == code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string stream =
      make_stream(data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  vorlane_fuzz::MemoryFile file(stream);
  vorlane_module_contracts::wire::BufferedInput input(file.fd(), buffer_capacity(data[0]));

  std::size_t at = 0;
  for (;;) {
    auto frame = vorlane_module_sdk::protocol::read_frame(input);
    const auto newline = stream.find('\n', at);
    if (newline == std::string::npos) {
      const std::size_t left = stream.size() - at;
      if (left == 0) {
        VORLANE_FUZZ_CHECK(frame && !frame->has_value());
      } else {
        VORLANE_FUZZ_CHECK(!frame);
        if (left < kMaxFrameBytes) expect_error(frame.error(), "worker_invalid_json");
      }
      return 0;
    }
    const std::string_view line = std::string_view(stream).substr(at, newline + 1 - at);
    if (line.size() > kMaxFrameBytes) {
      VORLANE_FUZZ_CHECK(!frame);
      expect_error(frame.error(), "worker_frame_too_large");
      return 0;
    }
    auto expected = vorlane_model::json::from_text<WireEnvelopeV1>(line);
    if (!expected) {
      VORLANE_FUZZ_CHECK(!frame);
      expect_error(frame.error(), "worker_invalid_json");
      return 0;
    }
    VORLANE_FUZZ_CHECK(frame && frame->has_value() && **frame == *expected);
    at = newline + 1;
  }
}
