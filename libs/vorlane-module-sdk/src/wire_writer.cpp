/*
 * Wraps each message in a numbered envelope, serialises it as one line and passes it to an output
 * function. The descriptor constructor only supplies an output that writes to that descriptor, so
 * both kinds of writer share the same numbering and size check.
 */
#include "vorlane_module_sdk/protocol/wire_writer.hpp"

#include <csignal>
#include <limits>
#include <mutex>

#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"
#include "vorlane_module_sdk/protocol/frame_limits.hpp"

namespace vorlane_module_sdk::protocol {

using vorlane_model::fs::write_all;

void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

WireWriter::WireWriter(int fd, std::string job_id)
    : WireWriter([fd](std::string_view line) { return write_all(fd, line); }, std::move(job_id)) {}

WireWriter::WireWriter(LineOutput output, std::string job_id)
    : output_(std::move(output)), job_id_(std::move(job_id)) {
  ignore_broken_pipe_signal();
}

vorlane_model::error::Result<void> WireWriter::send(std::string_view type,
                                                    vorlane_model::json::Value body) {
  if (last_sequence_ == std::numeric_limits<std::uint64_t>::max()) {
    return vorlane_model::error::fail("worker_sequence_invalid", "Исчерпан sequence");
  }
  // The number is taken before the size check and the write, and is not given back: if message 3
  // fails, the next one is numbered 4.
  const std::uint64_t number = last_sequence_ + 1;
  last_sequence_ = number;

  const vorlane_module_contracts::wire::WireEnvelopeV1 envelope{
      vorlane_module_contracts::wire::kWireProtocolVersion, job_id_, std::to_string(number),
      std::string(type), std::move(body)};
  std::string text;
  text.reserve(128);
  vorlane_model::json::JsonWriter writer(text);
  vorlane_model::json::write_json(writer, envelope);
  text += '\n';
  // The newline is already in `text`, so 1,048,575 bytes of JSON just fit and one more is refused.
  if (text.size() > kMaxFrameBytes) {
    return vorlane_model::error::fail("worker_frame_too_large", "Превышен предел frame worker");
  }
  return output_(text);
}

}  // namespace vorlane_module_sdk::protocol
