#pragma once

#include <string>
#include <utility>

#include "vorlane_desktop/service/api_reply.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::dispatch {

// What a responder sends back for one call: the compact JSON of the reply
// envelope on success, of the five-member error object on failure, or the
// framework's bare refusal text (a JSON string) when the argument could not
// be decoded. The page treats anything but `resolved` as the call's error.
struct CommandAnswer {
  bool resolved = false;
  std::string json;

  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

template <class T>
[[nodiscard]] CommandAnswer answer(
    const vorlane_model::error::Result<service::ApiReply<T>>& outcome) {
  if (!outcome) return {false, vorlane_model::json::to_compact(outcome.error())};
  return {true, vorlane_model::json::to_compact(*outcome)};
}

[[nodiscard]] inline CommandAnswer refusal(const std::string& text) {
  return {false, vorlane_model::json::to_compact(text)};
}

}  // namespace vorlane_desktop::dispatch
