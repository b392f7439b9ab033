#pragma once

#include <string>

#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::module_service {

class ModuleUiService;

// One host call run to its end on the calling (blocking) thread, in this
// order: the call id (module_frame_invalid unless 1 to 128 digits without a
// leading zero), the args (module_frame_invalid over 1 MiB as compact JSON),
// `authorize`, the method's branch (its argument and service errors pass
// unchanged; a method without a branch, such as the three the command runs
// itself, is module_permission_denied), then the reply: withheld with
// module_session_closed when the session closed meanwhile (what the method
// did stays done), module_frame_too_large over 1 MiB unless it is an
// article's. `open_external` starts the opener through `spawner`.
// ModuleUiService::call_sync is this with the process's spawner.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> serve_call(
    ModuleUiService& host, const std::string& session, const std::string& call_id,
    const std::string& method, const vorlane_model::json::Value& args,
    shell::ProcessSpawner& spawner);

}  // namespace vorlane_desktop::module_service
