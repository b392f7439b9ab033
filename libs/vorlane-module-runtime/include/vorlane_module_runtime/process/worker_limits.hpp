#pragma once

#include <cstdint>
#include <optional>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_module_runtime::process {

// The resource limits a worker runs under, set in the child before execve.
// Measured on the largest imports the benchmarks build, both flat in the
// source's size: the DSL worker (600 MB of UTF-16LE, measured at 30 and
// 120 MB) and the MDX worker (100,000 articles with a 256 MiB MDD, measured
// at 64 and 256 MiB) each peak at 250 MiB of address space (mostly thread
// stacks and malloc arenas reserved), 20 MiB of data, 10 MiB resident,
// 3 threads, one process, and 256 KiB for the largest file they write. The
// data limit leaves a worker room for the MDict reader's largest block
// (512 MiB decompressed). Exports write the whole MDD, which holds every
// resource of a dictionary, so the file size limit is sized for the largest
// MDD rather than for an import's outbox files.
struct WorkerLimits {
  std::uint64_t address_space_bytes = std::uint64_t{2} << 30;  // RLIMIT_AS
  std::uint64_t data_bytes = std::uint64_t{768} << 20;         // RLIMIT_DATA
  std::uint64_t file_bytes = std::uint64_t{64} << 30;          // RLIMIT_FSIZE
  // RLIMIT_NPROC counts threads too. Applied only inside a worker's own
  // namespaces, where it counts the run's tasks alone; elsewhere it would
  // count every task of the user. The kernel does not apply it to root.
  std::uint64_t tasks = 64;

  bool operator==(const WorkerLimits&) const = default;
};

// How a started worker ended, as its keeper saw it; empty when it was still
// running when the host ended it.
struct WorkerEnd {
  int wait_status = 0;                    // as waitpid reports it
  std::uint64_t peak_resident_bytes = 0;  // the worker's own, not its children's
};

// The error of a worker that one of `limits` stopped, or nothing:
//   worker_limit_exceeded "Worker превысил предел размера файла" (killed
//     by SIGXFSZ),
//   worker_limit_exceeded "Worker превысил предел памяти" (it crashed or
//     failed with at least half the data limit resident: an allocation the
//     limit refused is what ends a worker that way),
// each with details {"limit": "file_size" or "memory", "bytes": the limit}.
[[nodiscard]] std::optional<vorlane_model::error::AppError> limit_stop(const WorkerEnd& end,
                                                                       const WorkerLimits& limits);

}  // namespace vorlane_module_runtime::process
