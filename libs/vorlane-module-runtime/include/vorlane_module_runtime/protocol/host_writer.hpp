#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_sdk/protocol/wire_writer.hpp"

namespace vorlane_module_runtime::protocol {

// The host's end of a worker's standard input. The descriptor is put into
// non-blocking mode and each line must be taken within `limit`, so a worker
// that never reads its input cannot hold the run past its heartbeat limit:
// such a write fails with worker_heartbeat_timeout "Worker перестал
// отвечать". Borrows the descriptor; used by the run's calling thread only.
// Not movable: its line output refers to the writer itself.
class HostWriter {
 public:
  HostWriter(int fd, std::string job_id, std::chrono::milliseconds limit);
  HostWriter(const HostWriter&) = delete;
  HostWriter& operator=(const HostWriter&) = delete;

  // `WireWriter::send` with the deadline above.
  [[nodiscard]] vorlane_model::error::Result<void> send(std::string_view type,
                                                        vorlane_model::json::Value body) {
    return writer_.send(type, std::move(body));
  }

  // True once a write found the worker's input closed (EPIPE): the worker
  // has ended or stopped reading, and what it said last may still wait on
  // its output.
  [[nodiscard]] bool input_closed() const { return input_closed_; }

 private:
  bool input_closed_ = false;
  vorlane_module_sdk::protocol::WireWriter writer_;
};

// Writes all of `bytes` to the non-blocking descriptor, waiting for room at
// most `limit` in total.
[[nodiscard]] vorlane_model::error::Result<void> write_within(int fd, std::string_view bytes,
                                                              std::chrono::milliseconds limit);

}  // namespace vorlane_module_runtime::protocol
