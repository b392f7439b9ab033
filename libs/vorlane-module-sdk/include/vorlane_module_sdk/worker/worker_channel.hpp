#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/buffered_input.hpp"
#include "vorlane_module_contracts/worker/wire_envelope.hpp"
#include "vorlane_module_sdk/protocol/wire_writer.hpp"

namespace vorlane_module_sdk::worker {

// A worker module's end of one exchange: the host's messages arrive on
// `input_fd` (the worker's standard input), the worker's go out on
// `output_fd` (its standard output). Both descriptors are borrowed. The same
// framing, limits and checks as the host's end apply in both directions.
// Used by one thread.
class WorkerChannel {
 public:
  WorkerChannel(int input_fd, int output_fd, std::string job_id);
  // `wait` runs before each read of the input (see BufferedInput), so a
  // reader thread can be told to stop while the host is quiet.
  WorkerChannel(int input_fd, int output_fd, std::string job_id,
                vorlane_module_contracts::wire::BufferedInput::WaitReadable wait);

  // The host's next message, already validated against the job id and the
  // previous number; none when the host closed its end between messages.
  [[nodiscard]] vorlane_model::error::Result<
      std::optional<vorlane_module_contracts::wire::WireEnvelopeV1>>
  receive();

  [[nodiscard]] vorlane_model::error::Result<void> send(std::string_view type,
                                                        vorlane_model::json::Value body) {
    return writer_.send(type, std::move(body));
  }

 private:
  vorlane_module_contracts::wire::BufferedInput input_;
  protocol::WireWriter writer_;
  std::string job_id_;
  std::uint64_t last_received_ = 0;
};

}  // namespace vorlane_module_sdk::worker
