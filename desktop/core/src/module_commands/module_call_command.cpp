#include <string>

#include "panel_frame.hpp"
#include "vorlane_desktop/module_commands/panel_commands.hpp"
#include "vorlane_desktop/module_commands/panel_requests.hpp"

namespace vorlane_desktop::module_commands {

// The host-API bridge: the call handed to the UI host on the blocking pool;
// its answer is the method's own reply envelope.
void add_module_call_command(dispatch::BodyTable& bodies) {
  bodies.add("module_call", detail::panel_body<UiCall>(
                                detail::Runs::on_pool,
                                [](module_service::ModuleUiService& host,
                                   UiCall r) -> vorlane_model::error::Result<detail::BareReply> {
                                  auto value =
                                      host.call_sync(r.session, r.call_id, r.method, r.args);
                                  if (!value) return std::unexpected(std::move(value).error());
                                  return detail::BareReply{std::move(*value)};
                                }));
}

}  // namespace vorlane_desktop::module_commands
