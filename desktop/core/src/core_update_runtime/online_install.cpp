#include "vorlane_desktop/core_update_runtime/online_install.hpp"

#include <utility>

#include "vorlane_desktop/core_update_runtime/close_profile.hpp"
#include "vorlane_desktop/core_update_runtime/downloaded_artifact.hpp"
#include "vorlane_desktop/core_update_runtime/host_pause.hpp"
#include "vorlane_desktop/core_update_runtime/release_update.hpp"
#include "vorlane_desktop/core_updates/channel_check.hpp"
#include "vorlane_desktop/core_updates/core_update_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/numeric/saturating_add.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using core_updates::ChannelRelease;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::semver::Version;
using Answer = Result<OnlineOutcome>;

// What the pool hands back must have an empty state (the runtime's
// coroutines need one), hence the optionals.
using Guard = std::optional<vorlane_modules::installer::OperationGuard>;

// What the network gave, before anything is paused.
struct Fetched {
  ChannelRelease release;
  std::optional<DownloadedArtifact> artifact;
};

// Members go in reverse order: the engine's writes resume before module
// operations may run again.
struct Paused {
  Guard module_pause;
  std::optional<HostPause> host_pause;
};

Result<Guard> hold_step(const CoreUpdateRuntime& core) {
  VORLANE_ASSIGN_OR_RETURN(auto step, core.begin_step(vorlane_model::import::CancelToken()));
  return Guard(std::move(step));
}

// The checks before any download, then the updater and the verified
// artefact. Under the step lock.
Result<Fetched> fetch(const CoreUpdateRuntime& core, ChannelRelease release) {
  VORLANE_ASSIGN_OR_RETURN(const auto jobs, core.jobs());
  if (jobs != 0) {
    return fail("core_jobs_active", "Дождитесь завершения задач перед обновлением Основы");
  }
  const auto& artifact = release.descriptor.artifact;
  // Outside a layout nothing could be installed: known before any download.
  VORLANE_TRY(core.layout());
  VORLANE_ASSIGN_OR_RETURN(const auto free_bytes, core.free_space());
  if (free_bytes < vorlane_model::numeric::saturating_add(artifact.bytes, artifact.bytes)) {
    return fail("core_space_insufficient", "Недостаточно места для обновления Основы");
  }
  VORLANE_ASSIGN_OR_RETURN(const auto update, core.updater_for(release.descriptor));
  VORLANE_ASSIGN_OR_RETURN(
      auto downloaded,
      core.download_update(update, artifact, vorlane_model::import::CancelToken()));
  return Fetched{std::move(release), std::move(downloaded)};
}

// The module pause, the release verified and accepted again, then the
// engine's writes paused.
Result<Paused> pause(const CoreUpdateRuntime& core, const ChannelRelease& found) {
  const auto& manager = core.manager();
  VORLANE_ASSIGN_OR_RETURN(auto module_pause, manager.try_pause_updates());
  VORLANE_TRY(core.idle());
  VORLANE_ASSIGN_OR_RETURN(const auto descriptor, found.release.verify(manager));
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  VORLANE_TRY(core_updates::CoreUpdateService::validate_candidate(descriptor, core.capabilities(),
                                                                  snapshot));
  {
    auto engine = core.engine().lock();
    if (!engine) return fail("core_profile_closed", "Профиль уже закрыт");
    VORLANE_TRY(engine->pause_for_update());
  }
  return Paused{Guard(std::move(module_pause)), HostPause(core.engine())};
}

// The artefact's file goes when this returns, installed or not. Once the
// new build is current the installation succeeded, whatever clean-up after
// the switch failed: the restart starts that build.
Result<std::optional<vorlane_model::error::AppError>> install(const CoreUpdateRuntime& core,
                                                              Fetched fetched) {
  auto installed = core.install_update(fetched.artifact->path(), fetched.release.descriptor);
  if (!installed) {
    return fail("core_install_failed",
                "Не удалось установить обновление Основы. Перезапустите Vorlane и повторите "
                "попытку.");
  }
  return std::move(installed->left_behind);
}

// The channel's answer under the step lock: the release when it is the
// requested one, else the reply.
Result<std::optional<ChannelRelease>> look(const CoreUpdateRuntime& core) {
  VORLANE_TRY(core.idle());
  if (core.has_prepared()) {
    return fail("core_update_prepared", "Сначала отмените подготовленное обновление");
  }
  return core.channel_release();
}

// From the download on, once the channel offers the requested release.
asio::awaitable<Answer> install_release(app::SharedState& state, runtime::AsyncRuntime& async,
                                        std::shared_ptr<const CoreUpdateRuntime> core,
                                        ChannelRelease release) {
  auto fetch_work = [core, release = std::move(release)]() mutable {
    return fetch(*core, std::move(release));
  };
  auto fetched = co_await runtime::blocking(async, std::move(fetch_work));
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  auto pause_work = [core, &fetched] { return pause(*core, fetched->release); };
  auto paused = co_await runtime::blocking(async, std::move(pause_work));
  if (!paused) co_return std::unexpected(std::move(paused).error());
  Result<std::optional<vorlane_model::error::AppError>> installed;
  {
    // The profile's locks go before the caller restarts, installed or not.
    auto profile = co_await close_profile(state, *core);
    if (!profile) co_return std::unexpected(std::move(profile).error());
    auto install_work = [core, fetched = std::move(*fetched)]() mutable {
      return install(*core, std::move(fetched));
    };
    installed = co_await runtime::blocking(async, std::move(install_work));
  }
  if (!installed) co_return std::unexpected(std::move(installed).error());
  co_return OnlineOutcome{true, std::nullopt, std::move(*installed)};
}

}  // namespace

asio::awaitable<Answer> install_online(app::SharedState& state, runtime::AsyncRuntime& async,
                                       std::shared_ptr<const CoreUpdateRuntime> core,
                                       Version requested) {
  auto step_work = [core] { return hold_step(*core); };
  auto step = co_await runtime::blocking(async, std::move(step_work));
  if (!step) co_return std::unexpected(std::move(step).error());
  auto look_work = [core] { return look(*core); };
  auto found = co_await runtime::blocking(async, std::move(look_work));
  if (!found) co_return std::unexpected(std::move(found).error());
  if (!*found) co_return OnlineOutcome{};
  if ((*found)->descriptor.version != requested) {
    co_return OnlineOutcome{false, (*found)->descriptor.version, std::nullopt};
  }
  co_return co_await install_release(state, async, std::move(core), std::move(**found));
}

}  // namespace vorlane_desktop::core_update_runtime
