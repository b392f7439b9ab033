/*
 * Answers two panel calls that bring source files in for import: one carries its input in the
 * request, the other opens a file dialog first. Both check the call id and frame size, authorize
 * the session and take its preparation permit before any slow work, and keep that permit until the
 * coroutine ends. The input becomes a PendingSource, which hand_over passes to prepare_sources on
 * the blocking pool; an archive choice goes through with_choice instead. Password and choice
 * requests start from the pending source that an earlier prompt left in the session, and fail when
 * there is none.
 */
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
#include "vorlane_desktop/runtime/async_runtime.hpp"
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

// Counts bytes, not characters, and is inclusive: 4096 bytes pass and 4097 are refused.
inline constexpr std::size_t kMaxPasswordBytes = 4096;
// Counts formats, not their filters. session_formats has already refused an empty list, so a
// dialog opens with 1 to 32 formats; 33 are answered with importer_selection_required.
inline constexpr std::size_t kMaxDialogFormats = 32;

// Everything one "prepare_import_source" call works with.
struct Preparation {
  // The lambdas below capture the Preparation by reference and run on other threads, so it must
  // stay in a coroutine frame that outlives the work, as must everything it refers to.
  ModuleUiService& host;
  app::Framework& framework;
  runtime::AsyncRuntime& runtime;
  SessionPointer session;
  // Filled by run_request and moved out by hand_over. The dialog call leaves it empty and sets the
  // encoding on the pending source directly.
  std::optional<vorlane_model::import::EncodingChoice> encoding;
};

// The staging proper, file and archive work all of it, on the blocking pool.
asio::awaitable<Result<Json>> hand_over(Preparation& call, PendingSource pending,
                                        std::optional<std::string> password = std::nullopt) {
  // An encoding in the request replaces the one the pending source carries; without one, a resumed
  // source keeps what it already had.
  if (call.encoding) pending.archive_encoding = std::move(call.encoding);
  // The work reaches pending and password through references into this coroutine's frame, so the
  // frame must stay suspended until the work has ended.
  auto work = [&call, &pending, &password] {
    return prepare_sources(call.host, call.session, std::move(pending), std::move(password));
  };
  co_return co_await runtime::blocking(call.runtime, std::move(work));
}

// Each path is built from its text by the vector's range constructor. Nothing is checked here:
// prepare_sources refuses an empty list and relative paths.
std::vector<Path> paths_of(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The link downloaded into a workspace of its own, which the pending source
// then holds.
Result<PendingSource> downloaded(Preparation& call, const vorlane_model::url::Url& link) {
  VORLANE_ASSIGN_OR_RETURN(auto workspace, call.host.desktop().host().import_workspace());
  VORLANE_ASSIGN_OR_RETURN(auto file, download_for_session(*call.session, link, workspace.path()));
  auto pending = PendingSource::make({std::move(file)}, std::nullopt);
  // Moved in only after the download has used its path. The workspace must live as long as the
  // pending source whose file lies in it, and the local ends with this function.
  pending.workspace.emplace(std::move(workspace));
  return pending;
}

// The candidate the panel was offered, consumed whether or not its id is
// the one named.
Result<import_sources::ClipboardInput> offered(UiSession& session,
                                               const std::string& candidate_id) {
  std::optional<ClipboardCandidate> taken;
  {
    // The lock covers the exchange alone, and the rest works on the local copy. A second call with
    // the same id finds the slot empty and gets source_selection_expired.
    std::lock_guard lock(session.clipboard_mutex);
    taken = std::exchange(session.clipboard, std::nullopt);
  }
  // Three cases share one error: nothing was offered, a different candidate was offered, or the
  // candidate holds no input.
  if (!taken || taken->candidate_id != candidate_id || !taken->input)
    return std::unexpected(bad("source_selection_expired"));
  return *taken->input;
}

// The clipboard read now waits briefly for its owner, on the blocking pool.
asio::awaitable<Result<import_sources::ClipboardInput>> clipboard_input(
    Preparation& call, const prepare_source::Clipboard& input) {
  // A named candidate is answered from the session without another clipboard read, so what the
  // clipboard holds by now plays no part.
  if (input.candidate_id) co_return offered(*call.session, *input.candidate_id);
  auto read = [&call] { return import_sources::clipboard(call.framework); };
  co_return co_await runtime::blocking(call.runtime, std::move(read));
}

// A link is downloaded on a thread of its own: it waits on the server for
// as long as the server takes, which on the blocking pool would hold up the
// file work of every other command.
asio::awaitable<Result<Json>> from_clipboard(Preparation& call,
                                             const prepare_source::Clipboard& input) {
  auto source = co_await clipboard_input(call, input);
  if (!source) co_return std::unexpected(std::move(source).error());
  // A link takes precedence: files are looked at only when there is none. An empty file list is
  // passed on and refused later by check_paths.
  if (!source->link)
    co_return co_await hand_over(call, PendingSource::make(std::move(source->files), {}));
  auto download = [&call, &source] { return downloaded(call, *source->link); };
  auto pending = co_await runtime::on_own_thread(call.runtime, std::move(download));
  if (!pending) co_return std::unexpected(std::move(pending).error());
  // Only now, with the file on disk, does the work enter the blocking pool.
  co_return co_await hand_over(call, std::move(*pending));
}

// Both answers to a prompt come through here, so an answer with no prompt open gets
// source_selection_expired.
Result<PendingSource> pending_of(UiSession& session) {
  auto pending = take_pending(session);
  if (!pending) return std::unexpected(bad("source_selection_expired"));
  return std::move(*pending);
}

// The password and the source it is for, taken out of the session.
Result<std::pair<PendingSource, std::optional<std::string>>> password_and_source(
    Preparation& call, prepare_source::Password& input) {
  std::optional<std::string> password(std::move(input.password));
  vorlane_model::text::wipe(input.password);
  // Checked before the pending source is taken, so an overlong password leaves that source in the
  // session for another try.
  if (password->size() > kMaxPasswordBytes) {
    vorlane_model::text::wipe(*password);
    return std::unexpected(bad("invalid_archive_password"));
  }
  auto pending = pending_of(*call.session);
  if (!pending) return std::unexpected(std::move(pending).error());
  return std::pair(std::move(*pending), std::move(password));
}

asio::awaitable<Result<Json>> with_password(Preparation& call, prepare_source::Password& input) {
  auto taken = password_and_source(call, input);
  if (!taken) co_return std::unexpected(std::move(taken).error());
  co_return co_await hand_over(call, std::move(taken->first), std::move(taken->second));
}

// The pending source goes back into the session whatever the choice gave,
// so the panel may pick another dictionary of the same prompt.
Result<Json> with_choice(Preparation& call, const prepare_source::ArchiveChoice& input) {
  UiSession& session = *call.session;
  VORLANE_ASSIGN_OR_RETURN(auto pending, pending_of(session));
  auto staged = prepare_archive_choice(call.host, session, pending, input.id);
  // Must follow prepare_archive_choice, which still needs pending, and precede the check of
  // staged, so that a failed choice is saved too. If saving fails, its error is returned and the
  // staged source is dropped.
  VORLANE_TRY(save_pending(session, std::move(pending)));
  if (!staged) return std::unexpected(std::move(staged).error());
  return register_source_choice(call.host, session, std::move(*staged));
}

// The request is taken by value so that its input lives in this frame: the branches hold pointers
// and references into it across their awaits.
asio::awaitable<Result<Json>> run_request(Preparation& call, prepare_source::Request request) {
  // An archive choice does not use this, as it never passes through hand_over; the encoding
  // already on its pending source stays.
  call.encoding = std::move(request.archive_encoding);
  auto& input = request.input;
  if (auto* clipboard = std::get_if<prepare_source::Clipboard>(&input))
    co_return co_await from_clipboard(call, *clipboard);
  if (auto* dropped = std::get_if<prepare_source::Dropped>(&input))
    co_return co_await hand_over(call, PendingSource::make(paths_of(dropped->paths), std::nullopt));
  if (auto* password = std::get_if<prepare_source::Password>(&input))
    co_return co_await with_password(call, *password);
  // The tests above leave only ArchiveChoice. A new alternative needs its own branch before this
  // point, or std::get would throw.
  auto choose = [&call, &input] {
    return with_choice(call, std::get<prepare_source::ArchiveChoice>(input));
  };
  co_return co_await runtime::blocking(call.runtime, std::move(choose));
}

// The session's formats that the dialog offers.
Result<std::vector<ImportFormat>> dialog_formats(ModuleUiService& host, const UiSession& session,
                                                 const choose_source::Options& options) {
  VORLANE_ASSIGN_OR_RETURN(auto formats, session_formats(host, session, options.module_id));
  if (formats.size() > kMaxDialogFormats)
    return std::unexpected(bad("importer_selection_required"));
  return formats;
}

// Joins the filters in format order and keeps duplicates: formats with 2 and 1 filters give 3
// entries even when two are equal.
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
  // Keeps a reference, so the value must outlive the guard.
  explicit WipedOnExit(Json& value) : value_(value) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { vorlane_model::json::wipe(value_); }

 private:
  Json& value_;
};

// A call admitted: its session and the permit it holds until its reply.
struct Admitted {
  SessionPointer session;
  vorlane_modules::installer::OperationGuard permit;
};

Result<Admitted> admit(ModuleUiService& host, const std::string& session_id,
                       std::string_view method) {
  VORLANE_ASSIGN_OR_RETURN(auto session, host.authorize(session_id, method));
  // Does not wait: while one prepare or select call of a session runs, a second one is refused at
  // once with source_preparation_busy.
  auto permit = session->preparation_gate.try_acquire();
  if (!permit) return std::unexpected(bad("source_preparation_busy"));
  return Admitted{std::move(session), std::move(*permit)};
}

// A dialog call admitted, with its options and the formats its dialog
// offers.
struct Chosen {
  // Travels with the options so that the permit stays held while the dialog is open and through
  // the staging after it.
  Admitted admitted;
  choose_source::Options options;
  std::vector<ImportFormat> formats;
};

Result<Chosen> admit_choice(ModuleUiService& host, const std::string& session_id,
                            const std::string& call_id, const Json& args) {
  // The dialog admits a leading zero and names every breach of its frame
  // module_frame_too_large.
  if (!valid_call_id(call_id, true) || compact_size(args) > kMaxFrameBytes)
    return std::unexpected(bad("module_frame_too_large"));
  // Admission comes before parsing, so an unauthorized or busy session gets that error even when
  // its options are malformed. If a later step here fails, admitted is destroyed and the permit
  // goes with it.
  VORLANE_ASSIGN_OR_RETURN(auto admitted, admit(host, session_id, "select_import_sources"));
  VORLANE_ASSIGN_OR_RETURN(auto options, data<choose_source::Options>(args));
  VORLANE_ASSIGN_OR_RETURN(auto formats, dialog_formats(host, *admitted.session, options));
  return Chosen{std::move(admitted), std::move(options), std::move(formats)};
}

}  // namespace

// args is the caller's own value and is wiped in place: the caller must keep it alive until the
// coroutine has finished and must not expect to read it afterwards.
asio::awaitable<Result<Json>> prepare_import_source(ModuleUiService& host,
                                                    app::Framework& framework,
                                                    runtime::AsyncRuntime& runtime,
                                                    std::string session_id, std::string call_id,
                                                    Json& args) {
  // Stands before the frame check so that its early return wipes args as well.
  WipedOnExit wiped(args);
  if (!valid_call_id(call_id) || compact_size(args) > kMaxFrameBytes)
    co_return std::unexpected(bad("module_frame_invalid"));
  // Stays in this frame to the end, which holds the session's gate through the whole staging; call
  // below only copies the session pointer.
  auto admitted = admit(host, session_id, "prepare_import_source");
  if (!admitted) co_return std::unexpected(std::move(admitted).error());
  auto request = data<prepare_source::Request>(args);
  if (!request) co_return std::unexpected(std::move(request).error());
  Preparation call{host, framework, runtime, admitted->session, std::nullopt};
  co_return co_await run_request(call, std::move(*request));
}

asio::awaitable<Result<Json>> select_import_sources(ModuleUiService& host,
                                                    app::Framework& framework,
                                                    runtime::AsyncRuntime& runtime,
                                                    std::string session_id, std::string call_id,
                                                    Json args) {
  auto chosen = admit_choice(host, session_id, call_id, args);
  if (!chosen) co_return std::unexpected(std::move(chosen).error());
  auto paths = co_await awaited_source_paths(framework, filters_of(chosen->formats),
                                             chosen->options.include_resource_folder);
  // No paths from the dialog is an ordinary outcome, answered with an empty reply rather than an
  // error.
  if (!paths) co_return reply();
  // The module id goes along because prepare_sources works out the formats again and must narrow
  // them to the same importer.
  auto pending = PendingSource::make(std::move(*paths), std::move(chosen->options.module_id));
  pending.archive_encoding = std::move(chosen->options.archive_encoding);
  Preparation call{host, framework, runtime, chosen->admitted.session, std::nullopt};
  co_return co_await hand_over(call, std::move(pending));
}

}  // namespace vorlane_desktop::module_service
