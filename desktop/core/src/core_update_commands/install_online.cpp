/*
 * Installs the Core version named in the request and asks for a restart only when the outcome says
 * it was installed. Decoding, the lookup of the runtime and the installation each end the command
 * with their own error.
 */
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
  auto outcome = co_await core_update_runtime::install_online(context.state, context.runtime, *core,
                                                              std::move(*requested));
  // Leaves before `installed` is read, so a failed installation asks for no restart.
  if (!outcome) co_return commands::failure(std::move(outcome).error());
  // The process starts again into the new build, so the page never reads
  // the answer of an installation.
  if (outcome->installed) context.framework.request_restart();
  // Also reached when nothing was installed; the process then goes on, and `offered` is what the
  // page learns.
  co_return commands::reply(
      vorlane_model::error::Result<std::optional<vorlane_module_contracts::semver::Version>>(
          std::move(outcome->offered)));
}

}  // namespace vorlane_desktop::core_update_commands
