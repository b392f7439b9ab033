#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"

// The two host methods that stage import sources, each a coroutine of the
// runtime's task threads under the session's preparation gate: a dialog and
// a download are awaited without holding any thread of a pool (the download
// on a thread of its own), the clipboard read and the file and archive work
// run on the blocking pool.
namespace vorlane_desktop::module_service {

class ModuleUiService;

// "prepare_import_source": the call id (module_frame_invalid unless 1 to
// 128 digits without a leading zero), the args (module_frame_invalid over
// 1 MiB as compact JSON), `authorize`, the gate (source_preparation_busy),
// then the request (prepare_source::Request): dropped paths, the clipboard
// (read now, or the candidate the panel was offered: source_selection_expired
// for another id) and its link downloaded, a password for the pending
// archive (invalid_archive_password over 4096 bytes, the session then
// untouched), or a choice among its dictionaries; source_selection_expired
// when nothing is pending for the last two. The reply is a prompt or the
// staged selection (`prepare_sources`). Every string of `args` is wiped
// before the call ends, whatever its outcome: a password in it is needed only
// until the archive is opened or refused, and the staging wipes its own copy
// then. `args` is the caller's and must outlive the awaited call.
[[nodiscard]] asio::awaitable<vorlane_model::error::Result<vorlane_model::json::Value>>
prepare_import_source(ModuleUiService& host, app::Framework& framework,
                      runtime::AsyncRuntime& runtime, std::string session, std::string call_id,
                      vorlane_model::json::Value& args);

// "select_import_sources": the call id (1 to 128 digits, a leading zero
// admitted) and the args (at most 1 MiB), module_frame_too_large for
// either; `authorize`; the gate; the options (choose_source::Options); the
// session's formats, narrowed to the options' module (capability_unavailable
// when none is left, importer_selection_required over 32); the file dialog
// and maybe the resource folder's; then `prepare_sources` with the options'
// encoding. A cancelled file dialog answers data null.
[[nodiscard]] asio::awaitable<vorlane_model::error::Result<vorlane_model::json::Value>>
select_import_sources(ModuleUiService& host, app::Framework& framework,
                      runtime::AsyncRuntime& runtime, std::string session, std::string call_id,
                      vorlane_model::json::Value args);

}  // namespace vorlane_desktop::module_service
