#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_desktop::module_service {
class ModuleUiService;
}

namespace vorlane_desktop::module_commands {

// The panel commands but the two testing hooks. Each decodes its envelope (the framework's
// plain-text refusal when it does not read), tests the version
// (unsupported_api_version), takes the UI host from ModuleUiState
// (module_runtime_unconfigured while it is empty; module_probe_requests,
// module_reader and module_converter answer an empty list or null instead)
// and calls the UI host's operation of the same name, inline or on the
// blocking pool, answering inside the reply envelope with t_service_ms 0
// (module_call: the host method's own reply).
void add_panel_commands(dispatch::BodyTable& bodies);

// module_call's body (module_call_command.cpp): the host-API bridge.
void add_module_call_command(dispatch::BodyTable& bodies);

// The active panel module providing `capability` ("panel.reader",
// "panel.converter"); blocking.
[[nodiscard]] vorlane_model::error::Result<
    std::optional<vorlane_module_contracts::manifest::ModuleRef>>
panel_reference(const module_service::ModuleUiService& host, std::string_view capability);

}  // namespace vorlane_desktop::module_commands
