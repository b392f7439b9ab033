/*
 * Asks the framework for a restart and answers with success. A malformed request is refused first,
 * and no updater state is needed.
 */
#include "vorlane_desktop/core_update_commands/restart_core.hpp"

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/service/no_data.hpp"

namespace vorlane_desktop::core_update_commands {

asio::awaitable<dispatch::CommandAnswer> restart_core(dispatch::CommandContext& context,
                                                      dispatch::CommandCall call) {
  auto request = commands::open_request<service::NoData>(call);
  if (!request) co_return request.error();
  context.framework.request_restart();
  co_return commands::reply(vorlane_model::error::Result<void>());
}

}  // namespace vorlane_desktop::core_update_commands
