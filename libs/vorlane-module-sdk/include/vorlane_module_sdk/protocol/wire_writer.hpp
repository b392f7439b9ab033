#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_module_sdk::protocol {

// Makes a write to a closed pipe fail with EPIPE (reported as `io_error`)
// instead of ending the process. Process-wide and idempotent; every
// `WireWriter` calls it, so a writer can never meet the signal.
void ignore_broken_pipe_signal();

// The sending side of one exchange: numbers its messages 1, 2, 3, ... and
// writes each as one compact JSON line straight to the descriptor (borrowed,
// not owned), with no buffer of its own. Owned by the one thread that drives
// the exchange.
class WireWriter {
 public:
  // Takes one whole line (newline included) to the peer.
  using LineOutput = std::function<vorlane_model::error::Result<void>(std::string_view line)>;

  WireWriter(int fd, std::string job_id);
  // Lines go to `output` instead of straight to a descriptor: the host writes
  // to a worker's pipe without blocking and with a deadline of its own.
  WireWriter(LineOutput output, std::string job_id);

  // Fails with
  //   worker_sequence_invalid "Исчерпан sequence" when the counter is at the u64 maximum,
  //   worker_frame_too_large "Превышен предел frame worker" when the JSON text
  //     is 1,048,576 bytes or longer (nothing is written then),
  //   the I/O conversion of the write error (`io_error` for a peer gone away).
  // Object members of the body reach the wire in ascending byte order.
  [[nodiscard]] vorlane_model::error::Result<void> send(std::string_view type,
                                                        vorlane_model::json::Value body);

  template <class T>
  [[nodiscard]] vorlane_model::error::Result<void> send_record(std::string_view type,
                                                               const T& body) {
    return send(type, vorlane_model::json::to_value(body));
  }

  [[nodiscard]] std::uint64_t last_sequence() const { return last_sequence_; }

 private:
  LineOutput output_;
  std::string job_id_;
  std::uint64_t last_sequence_ = 0;
};

}  // namespace vorlane_module_sdk::protocol
