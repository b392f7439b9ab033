#pragma once

#include <asio/awaitable.hpp>
#include <utility>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_model/api/api_version.hpp"

// The frame of a command whose service is not built yet: decode the
// envelope, test the version, then let `answer` decide from the shared
// state. Private to the command bodies.
namespace vorlane_desktop::commands::detail {

template <class Data, class Answer>
asio::awaitable<dispatch::CommandAnswer> run_placeholder(dispatch::CommandContext& context,
                                                         dispatch::CommandCall call,
                                                         Answer answer) {
  auto opened = open_request<Data>(call);
  if (!opened) co_return std::move(opened).error();
  co_return answer(context);
}

template <class Data, class Answer>
[[nodiscard]] dispatch::TaskBody placeholder(Answer answer) {
  return [answer](dispatch::CommandContext& context, dispatch::CommandCall call) {
    return run_placeholder<Data>(context, std::move(call), answer);
  };
}

// The testing hooks are switched off in this build, whatever the services.
[[nodiscard]] inline auto validation_disabled(const char* message) {
  return [message](dispatch::CommandContext&) {
    return failure(vorlane_model::error::AppError("validation_disabled", message));
  };
}

void add_module_ui_placeholders(dispatch::BodyTable& bodies);
void add_core_update_placeholders(dispatch::BodyTable& bodies);

}  // namespace vorlane_desktop::commands::detail
