/*
 * Sends the host's lines down a worker's input pipe without letting a worker that stops reading
 * block the host for good. The constructor makes the descriptor non-blocking, so a full pipe shows
 * up as EAGAIN and the writer waits in poll for room, under one deadline for the whole line
 * however many partial writes it takes. A line that fails with EPIPE also sets a flag, by which
 * the conversation loop knows to read on for the worker's last error.
 */
#include "vorlane_module_runtime/protocol/host_writer.hpp"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_module_runtime::protocol {

namespace {

using Clock = std::chrono::steady_clock;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

// Waits for room in the pipe until `deadline`; false once it has passed.
bool wait_writable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd entry{fd, POLLOUT, 0};
    // The cast drops fractions, so 0.4 ms left counts as 0; the added 1 makes poll sleep instead
    // of spinning until the deadline.
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the write reports the fault
  }
}

}  // namespace

Result<void> write_within(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto rest = std::as_bytes(std::span(bytes.data(), bytes.size()));
  while (!rest.empty()) {
    auto written = vorlane_model::fs::file_system().write(fd, rest);
    if (written) {
      rest = rest.subspan(*written);
      continue;
    }
    if (written.error() != EAGAIN) return std::unexpected(AppError::from_errno(written.error()));
    if (!wait_writable(fd, deadline)) {
      return fail("worker_heartbeat_timeout", "Worker перестал отвечать");
    }
  }
  return {};
}

HostWriter::HostWriter(int fd, std::string job_id, std::chrono::milliseconds limit)
    : writer_(
          [this, fd, limit](std::string_view line) {
            auto written = write_within(fd, line, limit);
            if (!written && written.error() == AppError::from_errno(EPIPE)) input_closed_ = true;
            return written;
          },
          std::move(job_id)) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace vorlane_module_runtime::protocol
