#include "vorlane_desktop/dispatch/dispatcher.hpp"

#include <optional>
#include <utility>

#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/dispatch/command_table.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/text/wipe.hpp"

namespace vorlane_desktop::dispatch {

namespace {

namespace json = vorlane_model::json;

CommandAnswer failure(const vorlane_model::error::AppError& error) {
  return {false, json::to_compact(error)};
}

// The call's arguments as one JSON object. Anything else has no member
// "request", so it gets the framework's text for a missing argument.
// The text is wiped once it is parsed: it is not read again, and a request
// may carry a secret (a ZIP password) that would otherwise stay in memory
// for as long as the call runs.
std::optional<CommandCall> read_call(Invocation& invocation, CommandAnswer& refused) {
  auto arguments = json::parse_value(invocation.arguments_json);
  vorlane_model::text::wipe(invocation.arguments_json);
  if (!arguments || !arguments->is_object()) {
    refused = refusal(invalid_args(invocation.command, kRequestKey,
                                   missing_key_reason(invocation.command, kRequestKey)));
    return std::nullopt;
  }
  return CommandCall{invocation.command, std::move(*arguments), invocation.window_label};
}

// Copies of the body and the responder travel with the task, so nothing of
// the dispatcher's call has to live on.
asio::awaitable<void> run_task(TaskBody body, CommandContext context, Invocation invocation) {
  CommandAnswer answer;
  auto call = read_call(invocation, answer);
  if (call) {
    try {
      // Started outside the co_await expression, for the g++ 12 fault that
      // `runtime::blocking` describes.
      auto pending = body(context, std::move(*call));
      answer = co_await std::move(pending);
    } catch (...) {
      answer = failure(runtime::blocking_failed());
    }
  }
  invocation.responder.send(std::move(answer));
}

CommandAnswer run_inline(const InlineBody& body, CommandContext& context, Invocation& invocation) {
  CommandAnswer answer;
  auto call = read_call(invocation, answer);
  if (!call) return answer;
  try {
    return body(context, *call);
  } catch (...) {
    return failure(runtime::blocking_failed());
  }
}

}  // namespace

vorlane_model::error::AppError body_missing() {
  return vorlane_model::error::AppError("internal_error", "Команда не подключена к службе");
}

bool Dispatcher::handle(Invocation invocation) const {
  const CommandEntry* entry = find_command(invocation.command);
  if (entry == nullptr) return false;
  const BodyTable::Body* body = bodies_.find(entry->name);
  const bool wants_inline = entry->runs == RunMode::inline_reply;
  // A body of the other kind than the table's is as much a wiring fault as
  // a missing one; running it the wrong way would block the main thread or
  // answer late.
  if (body == nullptr || std::holds_alternative<InlineBody>(*body) != wants_inline) {
    invocation.responder.send(failure(body_missing()));
    return true;
  }
  CommandContext context = context_;
  if (wants_inline) {
    invocation.responder.send(run_inline(std::get<InlineBody>(*body), context, invocation));
    return true;
  }
  context_.runtime.spawn(run_task(std::get<TaskBody>(*body), context_, std::move(invocation)));
  return true;
}

}  // namespace vorlane_desktop::dispatch
