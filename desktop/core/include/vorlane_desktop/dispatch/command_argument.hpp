#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::dispatch {

// Every command takes its one argument under this key.
inline constexpr std::string_view kRequestKey = "request";

// The plain-text refusals of a command's argument. The page receives them as
// a bare string, never as an error object, and no command body runs.
//   "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
//   "command <command> missing required key <key>"
std::string missing_key_reason(std::string_view command, std::string_view key);
//   the reason when the call carried raw bytes instead of JSON
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// Reads the member "request" of a call's arguments as R, or answers the
// refusal text. Arguments that are no object have no such member either.
template <class R>
[[nodiscard]] std::expected<R, std::string> decode_argument(
    std::string_view command, const vorlane_model::json::Value& arguments) {
  namespace json = vorlane_model::json;
  const json::Value* member = nullptr;
  if (arguments.is_object()) {
    auto found = arguments.find(std::string(kRequestKey));
    if (found != arguments.end()) member = &*found;
  }
  if (member == nullptr) {
    return std::unexpected(
        invalid_args(command, kRequestKey, missing_key_reason(command, kRequestKey)));
  }
  auto read = json::read_json<R>(json::Node(*member));
  if (!read) return std::unexpected(invalid_args(command, kRequestKey, read.error().message));
  return std::move(*read);
}

}  // namespace vorlane_desktop::dispatch
