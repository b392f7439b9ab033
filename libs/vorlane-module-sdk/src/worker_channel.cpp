/*
 * Joins the frame reader and the wire writer into one two-way channel for a single job. Incoming
 * frames are checked against the job id and the last accepted number, while outgoing ones are
 * numbered separately by the writer.
 */
#include "vorlane_module_sdk/worker/worker_channel.hpp"

#include "vorlane_module_sdk/protocol/read_frame.hpp"

namespace vorlane_module_sdk::worker {

using vorlane_module_contracts::wire::WireEnvelopeV1;

WorkerChannel::WorkerChannel(int input_fd, int output_fd, std::string job_id)
    : input_(input_fd), writer_(output_fd, job_id), job_id_(std::move(job_id)) {}

WorkerChannel::WorkerChannel(int input_fd, int output_fd, std::string job_id,
                             vorlane_module_contracts::wire::BufferedInput::WaitReadable wait)
    : input_(input_fd, vorlane_module_contracts::wire::BufferedInput::kDefaultCapacity,
             std::move(wait)),
      writer_(output_fd, job_id),
      job_id_(std::move(job_id)) {}

vorlane_model::error::Result<std::optional<WireEnvelopeV1>> WorkerChannel::receive() {
  auto frame = protocol::read_frame(input_);
  if (!frame || !frame->has_value()) return frame;
  auto number = (*frame)->validate(job_id_, last_received_);
  if (!number) return std::unexpected(std::move(number).error());
  // Moves on only after validation, so a rejected message leaves the expected sequence as it was.
  last_received_ = *number;
  return frame;
}

}  // namespace vorlane_module_sdk::worker
