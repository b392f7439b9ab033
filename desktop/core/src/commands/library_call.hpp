#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/commands/library_frame.hpp"
#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"

// The frame every library command shares: decode "request", test the
// version where the command does, take the service from its slot, do the
// work, answer the reply envelope. Private to the command bodies.
namespace vorlane_desktop::commands::detail {

using service::DesktopService;
using vorlane_model::error::Result;

// The service for one call; an unregistered slot counts as closed.
[[nodiscard]] Result<std::shared_ptr<DesktopService>> library_service(
    dispatch::CommandContext& context, std::uint32_t api_version, VersionCheck check);

template <class T>
inline constexpr bool is_api_reply = false;
template <class T>
inline constexpr bool is_api_reply<service::ApiReply<T>> = true;

// The work's result as the call's answer; the measured replies come wrapped
// already and are written once, straight from the result.
template <class T>
[[nodiscard]] dispatch::CommandAnswer answer_of(Result<T>&& outcome) {
  if constexpr (is_api_reply<T>) {
    return dispatch::answer(outcome);
  } else {
    return reply(std::move(outcome));
  }
}

// A decoded request with the service that will answer it.
template <class Request>
struct OpenedCall {
  Request request;
  std::shared_ptr<DesktopService> service;
};

// The frame's first steps, or the answer that ends the call there: the
// framework's text for an undecodable request, else the version or slot
// error.
template <class Request>
[[nodiscard]] std::expected<OpenedCall<Request>, dispatch::CommandAnswer> open_call(
    dispatch::CommandContext& context, const dispatch::CommandCall& call) {
  auto request = dispatch::decode_argument<Request>(call.command, call.arguments);
  if (!request) return std::unexpected(dispatch::refusal(request.error()));
  auto service = library_service(context, request->api_version, version_check_of(call.command));
  if (!service) return std::unexpected(failure(service.error()));
  return OpenedCall<Request>{std::move(*request), std::move(*service)};
}

// A body that runs `work(service, request)` on the blocking pool.
template <class Request, class Work>
asio::awaitable<dispatch::CommandAnswer> run_on_pool(dispatch::CommandContext& context,
                                                     dispatch::CommandCall call, Work work) {
  auto opened = open_call<Request>(context, call);
  if (!opened) co_return std::move(opened).error();
  // A named closure: g++ 12 destroys a closure built inside the co_await
  // expression twice.
  auto task = [opened = std::move(*opened), work]() mutable {
    return work(*opened.service, std::move(opened.request));
  };
  auto outcome = co_await runtime::blocking(context.runtime, std::move(task));
  co_return answer_of(std::move(outcome));
}

// A body whose work is a quick look-up, done on the task itself.
template <class Request, class Work>
asio::awaitable<dispatch::CommandAnswer> run_on_task(dispatch::CommandContext& context,
                                                     dispatch::CommandCall call, Work work) {
  auto opened = open_call<Request>(context, call);
  if (!opened) co_return std::move(opened).error();
  co_return answer_of(work(*opened->service, std::move(opened->request)));
}

// The coroutine takes its arguments by value, so the body's closure may go
// away while the task runs.
template <class Request, class Work>
[[nodiscard]] dispatch::TaskBody on_pool(Work work) {
  return [work](dispatch::CommandContext& context, dispatch::CommandCall call) {
    return run_on_pool<Request>(context, std::move(call), work);
  };
}
template <class Request, class Work>
[[nodiscard]] dispatch::TaskBody on_task(Work work) {
  return [work](dispatch::CommandContext& context, dispatch::CommandCall call) {
    return run_on_task<Request>(context, std::move(call), work);
  };
}

// Each group adds its own bodies.
void add_search_commands(dispatch::BodyTable& bodies);
void add_dictionary_commands(dispatch::BodyTable& bodies);
void add_job_commands(dispatch::BodyTable& bodies);
void add_import_commands(dispatch::BodyTable& bodies);

}  // namespace vorlane_desktop::commands::detail
