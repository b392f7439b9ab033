/*
 * Collects one newline-ended line from the buffered input, over as many fills as it takes, and
 * parses it as an envelope. Checking job id and sequence is left to the caller.
 */
#include "vorlane_module_sdk/protocol/read_frame.hpp"

#include <algorithm>
#include <string>

#include "vorlane_module_sdk/protocol/frame_limits.hpp"

namespace vorlane_module_sdk::protocol {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::wire::WireEnvelopeV1;

Result<std::optional<WireEnvelopeV1>> read_frame(
    vorlane_module_contracts::wire::BufferedInput& input) {
  std::string line;
  for (;;) {
    auto buffered = input.fill();
    if (!buffered) return std::unexpected(std::move(buffered).error());
    if (buffered->empty()) {
      if (line.empty()) return std::nullopt;
      return fail("worker_invalid_json", "Незавершённый frame worker");
    }
    const auto newline = std::find(buffered->begin(), buffered->end(), '\n');
    const bool complete = newline != buffered->end();
    // With "abc\nde" buffered, the newline is at offset 3 and `part` is 4, so "de" stays for the
    // next call. Without a newline the whole buffer is taken.
    const auto part = static_cast<std::size_t>(newline - buffered->begin()) + (complete ? 1 : 0);
    // Earlier pieces count too, so a line that never ends is refused at the limit.
    if (line.size() + part > kMaxFrameBytes) {
      return fail("worker_frame_too_large", "Превышен предел frame worker");
    }
    line.append(buffered->data(), part);
    input.consume(part);
    if (complete) break;
  }
  auto envelope = vorlane_model::json::from_text<WireEnvelopeV1>(line);
  if (!envelope) return fail("worker_invalid_json", "Мусор в управляющем канале worker");
  return std::optional<WireEnvelopeV1>(std::move(*envelope));
}

}  // namespace vorlane_module_sdk::protocol
