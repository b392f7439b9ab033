/*
 * Answers three commands about the working folder: report it, let the user pick one in a dialog,
 * and move the profile. Each body first opens the request and finds the shared WorkingFolder, then
 * answers with a reply or an error. Picking only returns a path; the move is a separate command
 * that takes a path as its data. The query runs inline, while the dialog and the move run as
 * blocking work that a coroutine awaits.
 */
#include "vorlane_desktop/working_folder/working_folder_commands.hpp"

#include <expected>
#include <memory>
#include <optional>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/working_folder/path_choice.hpp"
#include "vorlane_desktop/working_folder/working_folder.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::working_folder {

namespace {

namespace stdfs = std::filesystem;
using commands::open_request;
using commands::reply;
using dispatch::CommandAnswer;
using dispatch::CommandCall;
using dispatch::CommandContext;
using service::NoData;
using vorlane_model::error::Result;

// A call's data and the shared record. The start-up registers the record
// before the window exists; a call that finds none meets a program that was
// put together wrongly, and gets the framework's refusal.
template <class T>
struct FolderCall {
  T data;
  std::shared_ptr<const WorkingFolder> folder;
};

template <class T>
std::expected<FolderCall<T>, CommandAnswer> open_folder_call(const CommandContext& context,
                                                             const CommandCall& call) {
  // The request is opened before the state lookup, so a bad request gets its own answer first.
  // Both errors are finished answers that the bodies return unchanged.
  auto request = open_request<T>(call);
  if (!request) return std::unexpected(std::move(request).error());
  auto folder = context.state.find<WorkingFolder>();
  if (!folder)
    return std::unexpected(
        dispatch::refusal("state not managed for command `" + call.command + "`"));
  return FolderCall<T>{std::move(*request), std::move(folder)};
}

CommandAnswer current_folder(CommandContext& context, const CommandCall& call) {
  auto opened = open_folder_call<NoData>(context, call);
  if (!opened) return opened.error();
  // The lambda joins two steps that can fail into one Result, so an error from either goes through
  // reply().
  return reply([&]() -> Result<PathChoice> {
    VORLANE_ASSIGN_OR_RETURN(stdfs::path parent, opened->folder->folder());
    return PathChoice::of(parent);
  }());
}

asio::awaitable<CommandAnswer> choose_folder(CommandContext& context, CommandCall call) {
  auto opened = open_folder_call<NoData>(context, call);
  if (!opened) co_return opened.error();
  auto start = opened->folder->folder();
  if (!start) co_return commands::failure(std::move(start).error());
  // The dialog blocks its caller until the user answers; on the pool it
  // holds no task thread meanwhile. The work is a named local: g++ 12
  // destroys a lambda temporary inside a co_await expression twice.
  app::Framework* framework = &context.framework;
  // The start path moves into the work, but the framework is held by plain pointer and must
  // outlive the dialog.
  auto pick = [framework, from = std::move(*start)]() -> Result<std::optional<PathChoice>> {
    auto chosen = framework->pick_folder_from(kChooseFolderTitle, from);
    // Closing the dialog without a choice is a success with empty data, which the page receives as
    // `null`, not an error.
    if (!chosen) return std::optional<PathChoice>();
    VORLANE_ASSIGN_OR_RETURN(auto choice, PathChoice::of(*chosen));
    return std::optional<PathChoice>(std::move(choice));
  };
  auto outcome = co_await runtime::blocking(context.runtime, std::move(pick));
  co_return reply(std::move(outcome));
}

asio::awaitable<CommandAnswer> move_folder(CommandContext& context, CommandCall call) {
  using vorlane_module_contracts::wire::NativePathV1;
  auto opened = open_folder_call<NativePathV1>(context, call);
  if (!opened) co_return opened.error();
  // The path is decoded before the engine is borrowed, so a malformed path is reported as such
  // even while the profile is closed.
  auto target = opened->data.to_path();
  if (!target) co_return commands::failure(std::move(target).error());
  auto engine = commands::borrow_engine(context.state);
  if (!engine) co_return commands::failure(std::move(engine).error());
  // The work owns the target and shares the record and the engine, so they stay alive for as long
  // as the move runs.
  auto move = [folder = opened->folder, engine = std::move(*engine),
               to = std::move(*target)]() -> Result<bool> { return folder->move_to(*engine, to); };
  auto outcome = co_await runtime::blocking(context.runtime, std::move(move));
  co_return reply(std::move(outcome));
}

}  // namespace

void add_working_folder_commands(dispatch::BodyTable& table) {
  // The query waits for nothing and is registered as a plain function; the other two are
  // coroutines because they suspend while blocking work runs.
  table.add("working_folder", dispatch::InlineBody(current_folder));
  table.add("choose_working_folder", dispatch::TaskBody(choose_folder));
  table.add("move_working_folder", dispatch::TaskBody(move_folder));
}

}  // namespace vorlane_desktop::working_folder
