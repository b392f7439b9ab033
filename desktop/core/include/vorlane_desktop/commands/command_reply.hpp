#pragma once

#include <expected>
#include <string>
#include <utility>

#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_desktop/dispatch/command_call.hpp"
#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/api_request.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::commands {

// The answer of a command body: the reply envelope with `t_service_ms` 0
// around the result, or its error object.
template <class T>
[[nodiscard]] dispatch::CommandAnswer reply(vorlane_model::error::Result<T> outcome) {
  using Reply = service::ApiReply<T>;
  if (!outcome)
    return dispatch::answer(
        vorlane_model::error::Result<Reply>(std::unexpected(std::move(outcome).error())));
  return dispatch::answer(vorlane_model::error::Result<Reply>(Reply::of(std::move(*outcome))));
}

[[nodiscard]] inline dispatch::CommandAnswer reply(vorlane_model::error::Result<void> outcome) {
  if (!outcome)
    return reply(
        vorlane_model::error::Result<service::NoData>(std::unexpected(std::move(outcome).error())));
  return reply(vorlane_model::error::Result<service::NoData>(service::NoData{}));
}

// The error object of a failed call.
[[nodiscard]] inline dispatch::CommandAnswer failure(vorlane_model::error::AppError error) {
  return reply(vorlane_model::error::Result<void>(std::unexpected(std::move(error))));
}

// The call's envelope with data of type T whose version this Core serves:
// a refusal text when "request" does not decode (no body work runs), the
// error object of `unsupported_api_version` after it, else the data.
template <class T>
[[nodiscard]] std::expected<T, dispatch::CommandAnswer> open_request(
    const dispatch::CommandCall& call) {
  auto request = dispatch::decode_argument<service::ApiRequest<T>>(call.command, call.arguments);
  if (!request) return std::unexpected(dispatch::refusal(request.error()));
  auto accepted = vorlane_model::api::require_api_version(request->api_version);
  if (!accepted)
    return std::unexpected(
        reply(vorlane_model::error::Result<void>(std::unexpected(std::move(accepted).error()))));
  return std::move(request->data);
}

}  // namespace vorlane_desktop::commands
