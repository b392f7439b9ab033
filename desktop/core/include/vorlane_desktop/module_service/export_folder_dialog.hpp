#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::module_service {

class ModuleUiService;

inline constexpr const char* kExportFolderTitle = "Выберите папку результата";

// The host method "choose_export_folder", which `module_call` runs itself:
// the folder dialog opens at the session's export destination, and the
// folder the user picks becomes the session's export folder and the one
// remembered in "export-folder.json". The reply envelope's data is the
// canonical folder as text, or null when the dialog was cancelled (nothing
// is stored then).
//
// Refusals, in order: module_frame_invalid unless the call id is 1 to 128
// ASCII digits not starting with "0"; `authorize`'s; source_preparation_busy
// while a dialog or source preparation of the same session holds its
// permit (held here until the reply is built); the folder step's (a file
// error, export_folder_required); `authorize`'s again, since the session
// may have closed or lost its rights while the dialog was open;
// export_folder_save_failed when the record cannot be written, which leaves
// the session's folder as it was.
//
// A coroutine of the runtime's task threads: the dialog is awaited without
// holding a thread, the folder step runs on the blocking pool.
[[nodiscard]] asio::awaitable<vorlane_model::error::Result<vorlane_model::json::Value>>
choose_export_folder(ModuleUiService& host, app::Framework& framework,
                     runtime::AsyncRuntime& runtime, std::string session, std::string call_id);

}  // namespace vorlane_desktop::module_service
