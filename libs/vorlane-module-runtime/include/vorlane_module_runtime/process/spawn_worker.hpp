#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_module_runtime/process/child_guard.hpp"
#include "vorlane_module_runtime/process/worker_limits.hpp"

namespace vorlane_module_runtime::process {

struct SpawnPlan {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after argv[0], which is `program`
  std::filesystem::path working_folder;
  std::vector<std::string> environment;  // "NAME=value"
  WorkerLimits limits{};
};

// The host's ends of the child's three pipes, each close-on-exec.
struct SpawnedWorker {
  ChildGuard child;
  vorlane_model::fs::UniqueFd input;   // the child's standard input
  vorlane_model::fs::UniqueFd output;  // its standard output
  vorlane_model::fs::UniqueFd errors;  // its standard error
};

// Starts `plan.program` under a keeper (containment.hpp). Everything is
// prepared before the fork; keeper and worker then make only
// async-signal-safe calls. The keeper: every inherited descriptor but its
// own closed, SIGKILL when the host dies (namespace) or the end of the tree
// when its control pipe closes (both), the worker forked and reaped, its end
// reported. The worker: its own process group, SIGKILL when the keeper dies
// (and a check that the keeper is still its parent), the default SIGPIPE and
// SIGXFSZ and an empty signal mask, `plan.limits`, the pipes as 0 to 2, the
// working folder, every other descriptor closed, execve. A child that cannot
// get that far reports it through a close-on-exec status pipe and the spawn
// fails with worker_spawn_failed "Не удалось запустить worker". A system
// that refuses the namespaces makes this and every later start use the
// subreaper.
[[nodiscard]] vorlane_model::error::Result<SpawnedWorker> spawn_worker(const SpawnPlan& plan);

// The variables a worker inherits of `environment` (an environ-style list):
// PATH, HOME, LANG, LC_*, TZ and TMPDIR, nothing else.
[[nodiscard]] std::vector<std::string> worker_environment(char* const* environment);

}  // namespace vorlane_module_runtime::process
