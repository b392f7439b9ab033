/*
 * Closes the services that keep the profile in use, then tries to prepare the profile for the
 * upgrade until it succeeds or kProfileCloseWait has passed. The slots must close first: requests
 * still running hold the engine, and the loop gives them time to end. Success hands the
 * PreparedProfile to the caller; each failure becomes the same error, which asks for a restart.
 */
#include "vorlane_desktop/core_update_runtime/close_profile.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>

#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/resource_protocol/resource_server.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_host::profile_upgrade::PreparedProfile;
using vorlane_model::error::Result;
using ResourceSlot = service_slot::ServiceSlot<std::shared_ptr<resource_protocol::ResourceServer>>;

template <class Holder>
void close_held(const app::SharedState& state) {
  // A holder that was never registered has nothing to close and is skipped.
  if (auto holder = state.find<Holder>()) holder->slot.close();
}

template <class Slot>
void close_slot(const app::SharedState& state) {
  if (auto slot = state.find<Slot>()) slot->close();
}

// The engine ends once the last of these services, and of the requests
// still running on them, lets go of it.
void close_services(const app::SharedState& state) {
  close_held<module_operation_commands::ModuleControlState>(state);
  close_held<module_commands::ModuleUiState>(state);
  close_slot<ResourceSlot>(state);
  close_slot<service::DesktopServiceSlot>(state);
}

vorlane_model::error::AppError close_failed() {
  return {"core_profile_close_failed",
          "Не удалось подтвердить закрытие профиля. Перезапустите Core."};
}

}  // namespace

asio::awaitable<Result<PreparedProfile>> close_profile(app::SharedState& state,
                                                       const CoreUpdateRuntime& runtime) {
  // Nothing here opens the slots again, so after a failure the services stay closed.
  close_services(state);
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto start = std::chrono::steady_clock::now();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    auto prepared = vorlane_host::profile_upgrade::prepare_profile_upgrade(
        runtime.profile(), runtime.capabilities(), {});
    if (prepared) co_return std::move(*prepared);
    // Measured after the attempt: at least one is made, and when the limit passes during a sleep
    // there is still a last one.
    const bool waiting = std::chrono::steady_clock::now() - start < kProfileCloseWait;
    // Only profile_in_use can clear up by waiting. Any other error ends the loop at once, and its
    // own code and text are not passed on.
    if (prepared.error().code != "profile_in_use" || !waiting)
      co_return std::unexpected(close_failed());
    timer.expires_after(kProfileClosePoll);
    // A wait cut short (the runtime stopping) only looks again sooner.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

}  // namespace vorlane_desktop::core_update_runtime
