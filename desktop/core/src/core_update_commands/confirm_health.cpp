/*
 * Finishes the pending boot kept in the updater's recovery folder when the page confirms that Core
 * is healthy. The work goes through runtime::blocking and holds an update step.
 */
#include "vorlane_desktop/core_update_commands/confirm_health.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/boot_check.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::core_update_commands {

asio::awaitable<dispatch::CommandAnswer> confirm_core_health(dispatch::CommandContext& context,
                                                             dispatch::CommandCall call) {
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto state = context.state.find<CoreUpdateState>();
  // With no updater there is nothing to finish, so the answer is success; runtime_of would give an
  // error here.
  if (!state || !state->runtime) co_return commands::reply(vorlane_model::error::Result<void>());
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto work = [core = state->runtime]() -> vorlane_model::error::Result<void> {
    // `step` is not read again, but it must stay a named local so that it is held until
    // finish_pending_boot returns. If no step can begin, its error is the answer.
    VORLANE_ASSIGN_OR_RETURN(auto step, core->begin_step(vorlane_model::import::CancelToken()));
    return core_update_runtime::finish_pending_boot(core->recovery_folder());
  };
  co_return commands::reply(co_await runtime::blocking(context.runtime, std::move(work)));
}

}  // namespace vorlane_desktop::core_update_commands
