#pragma once

#include <memory>

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::jobs {

// The body of the thread "vorlane-jobs": one job at a time from the queue
// until `Stop` arrives or the queue closes. Each job runs under the worker
// lock, with the cancel token that `enqueue` registered (a job id without a
// token is skipped untouched); a failed job is recorded cancelled when its
// error is `cancelled`, else failed. A failure that escapes a job as an
// exception ends it with internal_error and the loop goes on.
void worker_loop(std::shared_ptr<Inner> inner);

}  // namespace vorlane_host::jobs
