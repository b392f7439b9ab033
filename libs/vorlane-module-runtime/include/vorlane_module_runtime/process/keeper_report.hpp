#pragma once

#include <cstdint>

namespace vorlane_module_runtime::process {

// What a keeper writes on its report pipe, once, when the worker has ended
// on its own: one write below PIPE_BUF, so the host reads it whole.
struct KeeperReport {
  int wait_status = 0;
  std::uint64_t peak_resident_kib = 0;
};

}  // namespace vorlane_module_runtime::process
