/*
 * Decides from a worker's wait status and peak resident memory whether a resource limit ended it.
 * SIGXFSZ alone proves the file size limit, while memory is inferred from a bad end together with
 * a high peak.
 */
#include "vorlane_module_runtime/process/worker_limits.hpp"

#include <sys/wait.h>

#include <csignal>

namespace vorlane_module_runtime::process {

namespace {

vorlane_model::error::AppError limit_error(const char* message, const char* limit,
                                           std::uint64_t bytes) {
  vorlane_model::error::AppError error("worker_limit_exceeded", message);
  error.details = {{"limit", limit}, {"bytes", bytes}};
  return error;
}

bool crashed_or_failed(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) != 0;
  if (!WIFSIGNALED(status)) return false;
  const int signal = WTERMSIG(status);
  return signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGKILL;
}

}  // namespace

std::optional<vorlane_model::error::AppError> limit_stop(const WorkerEnd& end,
                                                         const WorkerLimits& limits) {
  if (WIFSIGNALED(end.wait_status) && WTERMSIG(end.wait_status) == SIGXFSZ) {
    return limit_error("Worker превысил предел размера файла", "file_size", limits.file_bytes);
  }
  // A refused allocation never becomes resident, so the peak can stay below the limit; half is
  // enough. With data_bytes 1000, a peak of 500 counts and 499 does not.
  if (crashed_or_failed(end.wait_status) && end.peak_resident_bytes >= limits.data_bytes / 2) {
    return limit_error("Worker превысил предел памяти", "memory", limits.data_bytes);
  }
  return std::nullopt;
}

}  // namespace vorlane_module_runtime::process
