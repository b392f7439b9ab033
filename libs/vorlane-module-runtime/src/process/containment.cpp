/*
 * Holds one process-wide containment mode, which starts as pid_namespace and can be switched to
 * subreaper or forced for a scope.
 */
#include "vorlane_module_runtime/process/containment.hpp"

#include <atomic>

namespace vorlane_module_runtime::process {

namespace {

std::atomic<Containment> current{Containment::pid_namespace};

}  // namespace

Containment worker_containment() {
  return current.load();
}

void settle_on_subreaper() {
  current.store(Containment::subreaper);
}

// Nested scopes must end in reverse order, since each destructor writes back the value its
// constructor replaced.
ScopedContainment::ScopedContainment(Containment forced) : previous_(current.exchange(forced)) {}

ScopedContainment::~ScopedContainment() {
  current.store(previous_);
}

}  // namespace vorlane_module_runtime::process
