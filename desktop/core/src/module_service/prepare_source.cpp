#include "vorlane_desktop/module_service/prepare_source.hpp"

#include <mutex>
#include <utility>
#include <variant>

#include "vorlane_desktop/import_sources/clipboard.hpp"
#include "vorlane_desktop/import_sources/pending_source.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/prepare_source_request.hpp"
#include "vorlane_desktop/module_service/prepare_sources.hpp"
#include "vorlane_desktop/module_service/source_dialogs.hpp"
#include "vorlane_desktop/module_service/source_download.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/wipe.hpp"
#include "vorlane_model/text/wipe.hpp"

namespace vorlane_desktop::module_service {

namespace {

using import_sources::PendingSource;
using vorlane_model::error::Result;
using Json = vorlane_model::json::Value;
using Path = std::filesystem::path;
using SessionPointer = std::shared_ptr<UiSession>;

inline constexpr std::size_t kMaxPasswordBytes = 4096;
inline constexpr std::size_t kMaxDialogFormats = 32;

// Everything one "prepare_import_source" call works with.
struct Preparation {
  ModuleUiService& host;
  app::Framework& framework;
  const SessionPointer& session;
  std::optional<vorlane_model::import::EncodingChoice> encoding;
};

Result<Json> hand_over(Preparation& call, PendingSource pending,
                       std::optional<std::string> password = std::nullopt) {
  if (call.encoding) pending.archive_encoding = std::move(call.encoding);
  return prepare_sources(call.host, call.session, std::move(pending), std::move(password));
}

std::vector<Path> paths_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The link downloaded into a workspace of its own, which the pending source
// then holds.
Result<PendingSource> downloaded(Preparation& call, const vorlane_model::url::Url& link) {
  VORLANE_ASSIGN_OR_RETURN(auto workspace, call.host.desktop().host().import_workspace());
  VORLANE_ASSIGN_OR_RETURN(auto file, download_for_session(*call.session, link, workspace.path()));
  auto pending = PendingSource::make({std::move(file)}, std::nullopt);
  pending.workspace.emplace(std::move(workspace));
  return pending;
}

// The candidate the panel was offered, consumed whether or not its id is
// the one named.
Result<import_sources::ClipboardInput> offered(UiSession& session,
                                               const std::string& candidate_id) {
  std::optional<ClipboardCandidate> taken;
  {
    std::lock_guard lock(session.clipboard_mutex);
    taken = std::exchange(session.clipboard, std::nullopt);
  }
  if (!taken || taken->candidate_id != candidate_id || !taken->input)
    return std::unexpected(bad("source_selection_expired"));
  return *taken->input;
}

Result<Json> from_clipboard(Preparation& call, const prepare_source::Clipboard& input) {
  auto source = input.candidate_id ? offered(*call.session, *input.candidate_id)
                                   : import_sources::clipboard(call.framework);
  if (!source) return std::unexpected(std::move(source).error());
  if (!source->link) return hand_over(call, PendingSource::make(std::move(source->files), {}));
  VORLANE_ASSIGN_OR_RETURN(auto pending, downloaded(call, *source->link));
  return hand_over(call, std::move(pending));
}

Result<PendingSource> pending_of(UiSession& session) {
  auto pending = take_pending(session);
  if (!pending) return std::unexpected(bad("source_selection_expired"));
  return std::move(*pending);
}

Result<Json> with_password(Preparation& call, prepare_source::Password& input) {
  std::optional<std::string> password(std::move(input.password));
  vorlane_model::text::wipe(input.password);
  if (password->size() > kMaxPasswordBytes) {
    vorlane_model::text::wipe(*password);
    return std::unexpected(bad("invalid_archive_password"));
  }
  auto pending = pending_of(*call.session);
  if (!pending) return std::unexpected(std::move(pending).error());
  return hand_over(call, std::move(*pending), std::move(password));
}

// The pending source goes back into the session whatever the choice gave,
// so the panel may pick another dictionary of the same prompt.
Result<Json> with_choice(Preparation& call, const prepare_source::ArchiveChoice& input) {
  UiSession& session = *call.session;
  VORLANE_ASSIGN_OR_RETURN(auto pending, pending_of(session));
  auto staged = prepare_archive_choice(call.host, session, pending, input.id);
  VORLANE_TRY(save_pending(session, std::move(pending)));
  if (!staged) return std::unexpected(std::move(staged).error());
  return register_source_choice(call.host, session, std::move(*staged));
}

Result<Json> run_request(Preparation& call, prepare_source::Request request) {
  call.encoding = std::move(request.archive_encoding);
  auto& input = request.input;
  if (auto* clipboard = std::get_if<prepare_source::Clipboard>(&input))
    return from_clipboard(call, *clipboard);
  if (auto* dropped = std::get_if<prepare_source::Dropped>(&input))
    return hand_over(call, PendingSource::make(paths_of(dropped->paths), std::nullopt));
  if (auto* password = std::get_if<prepare_source::Password>(&input))
    return with_password(call, *password);
  return with_choice(call, std::get<prepare_source::ArchiveChoice>(input));
}

// The session's formats that the dialog offers.
Result<std::vector<ImportFormat>> dialog_formats(ModuleUiService& host, const UiSession& session,
                                                 const choose_source::Options& options) {
  VORLANE_ASSIGN_OR_RETURN(auto formats, session_formats(host, session, options.module_id));
  if (formats.size() > kMaxDialogFormats)
    return std::unexpected(bad("importer_selection_required"));
  return formats;
}

std::vector<vorlane_module_contracts::manifest::SourceFilter> filters_of(
    const std::vector<ImportFormat>& formats) {
  std::vector<vorlane_module_contracts::manifest::SourceFilter> filters;
  for (const auto& format : formats)
    filters.insert(filters.end(), format.filters.begin(), format.filters.end());
  return filters;
}

// Wipes the request when the call ends, on every path.
class WipedOnExit {
 public:
  explicit WipedOnExit(Json& value) : value_(value) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { vorlane_model::json::wipe(value_); }

 private:
  Json& value_;
};

}  // namespace

Result<Json> prepare_import_source(ModuleUiService& host, app::Framework& framework,
                                   const std::string& session_id, const std::string& call_id,
                                   Json& args) {
  WipedOnExit wiped(args);
  if (!valid_call_id(call_id) || compact_size(args) > kMaxFrameBytes)
    return std::unexpected(bad("module_frame_invalid"));
  VORLANE_ASSIGN_OR_RETURN(auto session, host.authorize(session_id, "prepare_import_source"));
  auto permit = session->preparation_gate.try_acquire();
  if (!permit) return std::unexpected(bad("source_preparation_busy"));
  VORLANE_ASSIGN_OR_RETURN(auto request, data<prepare_source::Request>(args));
  Preparation call{host, framework, session, std::nullopt};
  return run_request(call, std::move(request));
}

Result<Json> select_import_sources(ModuleUiService& host, app::Framework& framework,
                                   const std::string& session_id, const std::string& call_id,
                                   const Json& args) {
  // The dialog admits a leading zero and names every breach of its frame
  // module_frame_too_large.
  if (!valid_call_id(call_id, true) || compact_size(args) > kMaxFrameBytes)
    return std::unexpected(bad("module_frame_too_large"));
  VORLANE_ASSIGN_OR_RETURN(auto session, host.authorize(session_id, "select_import_sources"));
  auto permit = session->preparation_gate.try_acquire();
  if (!permit) return std::unexpected(bad("source_preparation_busy"));
  VORLANE_ASSIGN_OR_RETURN(auto options, data<choose_source::Options>(args));
  VORLANE_ASSIGN_OR_RETURN(auto formats, dialog_formats(host, *session, options));
  auto paths = pick_source_paths(framework, filters_of(formats), options.include_resource_folder);
  if (!paths) return reply();
  auto pending = PendingSource::make(std::move(*paths), std::move(options.module_id));
  pending.archive_encoding = std::move(options.archive_encoding);
  return prepare_sources(host, session, std::move(pending), std::nullopt);
}

}  // namespace vorlane_desktop::module_service
