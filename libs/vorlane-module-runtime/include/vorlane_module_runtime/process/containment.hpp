#pragma once

namespace vorlane_module_runtime::process {

// How every process a run starts is held so that the end of the run ends
// them all. A small keeper process sits between the host and the worker:
//   pid_namespace: the keeper is the first process of a new PID namespace
//     (directly as root; in a user namespace that maps only the own uid and
//     gid otherwise), so its exit makes the kernel kill everything the
//     worker started, whatever session or group it moved to;
//   subreaper: where the system refuses such namespaces the keeper is a
//     child subreaper: every orphan of the worker's tree becomes its child,
//     and it kills its children until none is left.
enum class Containment { pid_namespace, subreaper };

// What this process uses: a PID namespace until the system refuses one,
// then the subreaper for the rest of the process's life.
[[nodiscard]] Containment worker_containment();

// Called by a start that found namespaces refused.
void settle_on_subreaper();

// Forces one containment for its own lifetime (tests reach the fallback
// through it); restores the one before it when it goes.
class ScopedContainment {
 public:
  explicit ScopedContainment(Containment forced);
  ~ScopedContainment();
  ScopedContainment(const ScopedContainment&) = delete;
  ScopedContainment& operator=(const ScopedContainment&) = delete;

 private:
  Containment previous_;
};

}  // namespace vorlane_module_runtime::process
