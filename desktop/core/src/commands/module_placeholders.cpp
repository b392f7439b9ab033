/*
 * Turns the service slots of the two module states into a shared service or an error, and gathers
 * the registration of the module and Core update commands into one call. The two validation
 * commands are added here with a body that reads the envelope and then refuses.
 */
#include <cstdint>
#include <string>

#include "placeholder_body.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_commands/panel_commands.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operation_commands/operation_commands.hpp"
#include "vorlane_desktop/service_slot/slot_errors.hpp"

namespace vorlane_desktop {

namespace module_commands {

// The caller gets either the service held in the slot or the error tied to module_ui_unconfigured,
// so it must test the Result before it uses the pointer.
vorlane_model::error::Result<std::shared_ptr<module_service::ModuleUiService>> ui(
    const ModuleUiState& state) {
  return service_slot::require(state.slot, service_slot::module_ui_unconfigured);
}

}  // namespace module_commands

namespace module_operation_commands {

vorlane_model::error::Result<std::shared_ptr<module_operations::ModuleOperations>> operations(
    const ModuleControlState& state) {
  return service_slot::require(state.slot, service_slot::module_operations_unconfigured);
}

}  // namespace module_operation_commands

namespace commands {

namespace detail {

namespace {

using Text = std::string;

constexpr const char* kHooksDisabled = "Проверочный API отключён";

}  // namespace

void add_module_ui_placeholders(dispatch::BodyTable& bodies) {
  // The template argument is the data the envelope must carry: a string here, an unsigned 64-bit
  // number for the rollback below. A request that does not decode is answered with the decoding
  // error, not with validation_disabled.
  bodies.add("validation_probe_module", placeholder<Text>(validation_disabled(kHooksDisabled)));
  bodies.add("validation_rollback_modules",
             placeholder<std::uint64_t>(validation_disabled(kHooksDisabled)));
  module_commands::add_panel_commands(bodies);
}

}  // namespace detail

void add_module_placeholder_commands(dispatch::BodyTable& bodies) {
  detail::add_module_ui_placeholders(bodies);
  module_operation_commands::add_operation_commands(bodies);
  detail::add_core_update_placeholders(bodies);
}

}  // namespace commands

}  // namespace vorlane_desktop
