#include "vorlane_desktop/core_update_commands/install_online.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/online_install.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::core_update_commands {

asio::awaitable<dispatch::CommandAnswer> install_online_core_update(
    dispatch::CommandContext& context, dispatch::CommandCall call) {
  auto requested = commands::open_request<vorlane_module_contracts::semver::Version>(call);
  if (!requested) co_return requested.error();
  auto core = runtime_of(context.state);
  if (!core) co_return commands::failure(std::move(core).error());
  co_return commands::reply(co_await core_update_runtime::install_online(
      context.state, context.framework, context.runtime, *core, std::move(*requested)));
}

}  // namespace vorlane_desktop::core_update_commands
