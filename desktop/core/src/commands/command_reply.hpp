#pragma once

#include <type_traits>
#include <utility>

#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/app_error_json.hpp"

// How a body's result becomes its answer. Private to the command bodies.
namespace vorlane_desktop::commands::detail {

[[nodiscard]] inline dispatch::CommandAnswer failure(const vorlane_model::error::AppError& error) {
  return {false, vorlane_model::json::to_compact(error)};
}

template <class T>
inline constexpr bool is_api_reply = false;
template <class T>
inline constexpr bool is_api_reply<service::ApiReply<T>> = true;

// The work's result in the reply envelope (the measured ones come wrapped
// already), written once, straight from the result.
template <class T>
[[nodiscard]] dispatch::CommandAnswer reply(vorlane_model::error::Result<T>&& outcome) {
  namespace json = vorlane_model::json;
  if (!outcome) return failure(outcome.error());
  if constexpr (std::is_void_v<T>) {
    return {true, json::to_compact(service::ApiReply<service::NoData>::of({}))};
  } else if constexpr (is_api_reply<T>) {
    return {true, json::to_compact(*outcome)};
  } else {
    return {true, json::to_compact(service::ApiReply<T>::of(std::move(*outcome)))};
  }
}

}  // namespace vorlane_desktop::commands::detail
