#pragma once

#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_sdk/worker/worker_run.hpp"

namespace vorlane_module_sdk::worker {

// What a worker program does once its run is open: answers the value of
// "complete" or the failure that becomes "error".
using WorkerBody =
    std::function<vorlane_model::error::Result<vorlane_model::json::Value>(WorkerRun&)>;

// A worker program's whole `main`: the run from its command line (status 2
// when that fails), `body`, then "complete" with its value or "error" with its
// failure (also written to standard error), and `_exit`: 0 only when the body
// succeeded and the message went out. The host kills the process group after
// the last message, so nothing waits for the reader thread to see the pipe
// close.
[[noreturn]] void worker_main(int argc, char** argv, const WorkerBody& body);

}  // namespace vorlane_module_sdk::worker
