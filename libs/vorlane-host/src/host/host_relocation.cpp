#include "vorlane_host/host/host.hpp"
#include "vorlane_host/profile/relocation.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

using vorlane_model::error::Result;

// Lock order: writer guard, then the job worker lock (tried, never waited
// for), then whatever `operation` takes below them.
Result<void> Host::quiesce_profile(const std::function<Result<void>()>& operation) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::unique_lock<std::mutex> worker;
  VORLANE_TRY(idle_check(worker));
  auto outcome = operation();
  worker.unlock();
  if (!outcome) return outcome;
  // Set before the guard is released, so no writer slips in between.
  inner_->writes_paused = true;
  inner_->writes_paused_hint = true;
  return {};
}

Result<void> Host::relocate_profile(const std::filesystem::path& target,
                                    const profile_upgrade::CommitStep& commit) {
  return quiesce_profile(
      [&] { return profile_upgrade::relocate_locked(inner_->root, target, commit); });
}

}  // namespace vorlane_host
