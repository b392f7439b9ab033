/*
 * Answers a request for the Core updater's status. The request must carry no data; then the
 * runtime found in the shared state is asked through runtime::blocking, and its status goes back
 * as the reply.
 */
#include "vorlane_desktop/core_update_commands/update_status.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_status.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/no_data.hpp"

namespace vorlane_desktop::core_update_commands {

asio::awaitable<dispatch::CommandAnswer> core_update_status(dispatch::CommandContext& context,
                                                            dispatch::CommandCall call) {
  using core_update_runtime::CoreStatus;
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto state = context.state.find<CoreUpdateState>();
  // Both gaps give a normal answer, not an error: no state registered, or a state that holds no
  // runtime.
  if (!state || !state->runtime) {
    co_return commands::reply(
        vorlane_model::error::Result<CoreStatus>(core_update_runtime::unconfigured_status()));
  }
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto work = [core = state->runtime] {
    // The closure has its own copy of the pointer, so it does not depend on the local state.
    return vorlane_model::error::Result<CoreStatus>(core->status());
  };
  co_return commands::reply(co_await runtime::blocking(context.runtime, std::move(work)));
}

}  // namespace vorlane_desktop::core_update_commands
