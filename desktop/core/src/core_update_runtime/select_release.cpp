/*
 * Selects a candidate release: both descriptors are read and verified, an update plan is made, the
 * installed build's artefact is put in the recovery cache, and the candidate's updater is asked
 * for its offer. The outcome is stored as one immutable selection under a fresh token, which
 * prepare later demands back. A failure at any step returns before the selection is stored.
 */
#include <memory>
#include <utility>

#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_desktop/core_updates/core_update_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/copy_bytes.hpp"
#include "vorlane_model/fs/file_io.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using core_updates::CoreArtifact;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::UniqueFd;

// The installed build's artefact from beside its descriptor, checked, and
// kept in the recovery cache unless a matching copy is already there.
Result<void> cache_installed(const std::filesystem::path& descriptor_folder,
                             const std::filesystem::path& recovery_folder,
                             const CoreArtifact& artifact) {
  const auto source_path = descriptor_folder / artifact.file;
  // Checked even when the cache already holds a copy, so the artefact has to lie beside its
  // descriptor each time a release is selected.
  VORLANE_TRY(core_updates::check_artifact_file(source_path, artifact));
  if (core_updates::cached_artifact(recovery_folder, artifact)) return {};
  VORLANE_ASSIGN_OR_RETURN(const auto source, vorlane_model::fs::open_read(source_path));
  // Copied a piece at a time: an artefact may be 2 GiB and is never held
  // whole.
  return atomic(core_updates::artifact_path(recovery_folder, artifact),
                [&source](UniqueFd target) -> Result<UniqueFd> {
                  // The callback owns the target while it copies and gives it back after a full
                  // copy; a failed copy returns the error in its place.
                  VORLANE_TRY(vorlane_model::fs::copy_bytes(source.get(), target.get()));
                  return target;
                });
}

}  // namespace

// Jobs and free space are read afresh on each call. Selecting keeps the plan it gets, while
// prepare calls this again and looks only at whether planning still succeeds.
Result<core_updates::CoreUpdatePlan> CoreUpdateRuntime::plan_now(
    const core_updates::CoreReleaseDescriptor& candidate,
    const core_updates::CoreReleaseDescriptor& installed,
    const vorlane_modules::registry::RegistrySnapshot& snapshot) const {
  VORLANE_ASSIGN_OR_RETURN(const auto jobs, this->jobs());
  VORLANE_ASSIGN_OR_RETURN(const auto space, free_space());
  return core_updates::CoreUpdateService::plan(candidate, installed, capabilities_, snapshot, jobs,
                                               space);
}

Result<CorePlanReview> CoreUpdateRuntime::select_release(const std::filesystem::path& candidate,
                                                         const std::filesystem::path& installed) {
  // Both files are read before the step begins, so an unreadable one is reported without taking
  // it. Their signatures are checked further down.
  VORLANE_ASSIGN_OR_RETURN(auto next, SignedCore::read(candidate));
  VORLANE_ASSIGN_OR_RETURN(auto previous, SignedCore::read(installed));
  // A bare file name has an empty parent path: "core.json" gives ".", while "/opt/core/core.json"
  // gives "/opt/core".
  const std::filesystem::path folder =
      installed.has_parent_path() ? installed.parent_path() : std::filesystem::path(".");
  VORLANE_ASSIGN_OR_RETURN(auto step, begin_step(vorlane_model::import::CancelToken()));
  VORLANE_TRY(idle());
  if (has_prepared())
    return fail("core_update_prepared", "Сначала отмените подготовленное обновление");
  // The signed bytes stay in the selection, and prepare verifies them again instead of relying on
  // this result.
  VORLANE_ASSIGN_OR_RETURN(const auto next_release, next.verify(*manager_));
  VORLANE_ASSIGN_OR_RETURN(const auto installed_release, previous.verify(*manager_));
  // Before the plan: a descriptor that is not this build's (the
  // candidate's chosen twice) is named for what it is, not as a version
  // that does not fit.
  if (installed_release.build_id != this_build_id()) {
    return fail("core_build_mismatch",
                "Recovery artifact должен соответствовать build ID установленного Core");
  }
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager_->snapshot());
  VORLANE_ASSIGN_OR_RETURN(auto plan, plan_now(next_release, installed_release, snapshot));
  // Done after planning, so a release that does not fit leaves the cache alone.
  VORLANE_TRY(cache_installed(folder, recovery_folder_, installed_release.artifact));
  // The one step here that asks the network, placed after the local ones. If it fails, the cached
  // artefact stays and no new selection is stored.
  VORLANE_ASSIGN_OR_RETURN(auto update, updater_for(next_release));
  // The token ties a later prepare to this very selection: any other token is refused as stale.
  auto selection = std::make_shared<const Selection>(
      Selection{vorlane_model::id::new_uuid_v4_text(), std::move(plan), std::move(next),
                std::move(previous), std::move(update)});
  put_selection(selection);
  return CorePlanReview{selection->token, selection->plan};
}

}  // namespace vorlane_desktop::core_update_runtime
