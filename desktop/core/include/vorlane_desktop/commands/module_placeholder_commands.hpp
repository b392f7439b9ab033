#pragma once

#include "vorlane_desktop/dispatch/body_table.hpp"

namespace vorlane_desktop::commands {

// The module panel commands (module_commands::add_panel_commands, with the
// two testing hooks, which stay off), the module management commands
// (module_operation_commands::add_operation_commands), and the Core update
// commands as a build without their service answers them: each of these
// decodes its request and tests the version, then answers as its service's
// absence dictates (module_runtime_unconfigured, core_updater_unconfigured,
// an empty answer, or validation_disabled for the testing hooks). They look
// their state up in the shared state: `module_commands::ModuleUiState`,
// `module_operation_commands::ModuleControlState`,
// `core_update_commands::CoreUpdateState`; a missing state counts as empty.
void add_module_placeholder_commands(dispatch::BodyTable& bodies);

}  // namespace vorlane_desktop::commands
