#pragma once

#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::dispatch {

// What a command body gets besides its argument: the application's shared
// state (looked up by type), the window framework and the async runtime. All
// three outlive every call.
struct CommandContext {
  app::SharedState& state;
  app::Framework& framework;
  runtime::AsyncRuntime& runtime;
};

// One call as a body sees it: the parsed argument object of the page, the
// calling window's label and the panel channel it came through (empty for
// the page's own channel; the UI host binds a panel's session to its
// channel).
struct CommandCall {
  std::string command;
  vorlane_model::json::Value arguments;
  std::string window_label;
  std::string channel{};
};

// A body of the `task` and `task + pool` kinds runs as a coroutine on the
// runtime's task threads and answers once it is done; the dispatcher hands
// the answer to the call's responder. A body decodes "request" itself
// (`decode_argument`), so a refusal of the argument never reaches the work.
using TaskBody = std::function<asio::awaitable<CommandAnswer>(CommandContext&, CommandCall)>;

// The one `inline` body (`working_folder`) answers on the dispatcher's thread.
using InlineBody = std::function<CommandAnswer(CommandContext&, const CommandCall&)>;

}  // namespace vorlane_desktop::dispatch
