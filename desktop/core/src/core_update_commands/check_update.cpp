/*
 * Runs an online check for a Core update and answers with its result. A malformed request or an
 * updater that is not configured is answered before the check starts; the check itself goes
 * through runtime::blocking while the coroutine waits.
 */
#include "vorlane_desktop/core_update_commands/check_update.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::core_update_commands {

asio::awaitable<dispatch::CommandAnswer> check_core_update(dispatch::CommandContext& context,
                                                           dispatch::CommandCall call) {
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  // A named local: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto work = [core = *core] { return core->check_online(); };
  // The closure has its own shared pointer, so the runtime lives until check_online returns.
  co_return commands::reply(co_await runtime::blocking(context.runtime, std::move(work)));
}

}  // namespace vorlane_desktop::core_update_commands
