/*
 * Turns the text of a page's call into a message and decides whether it may go on to a command. A
 * failed parse yields the command name for the refusal, or an empty one if none could be read. The
 * gate then checks origin and token, permission and the shape of the arguments, in that order; an
 * empty result lets the call through.
 */
#include "vorlane_desktop_platform/bridge/command_gate.hpp"

#include <sodium.h>

#include "vorlane_desktop/dispatch/command_argument.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::platform {
namespace json = vorlane_model::json;

bool is_embedded_origin(std::string_view url) {
  auto parsed = vorlane_model::url::parse(url);
  if (!parsed) return false;
  return parsed->scheme == "vorlane" && parsed->host == "app" && !parsed->port &&
         parsed->username.empty() && parsed->password.empty();
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view key) {
  return "Command " + std::string(key) + " not found";
}

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) return std::unexpected(std::string());
  auto value = json::parse_value(text);
  if (!value || !value->is_object()) return std::unexpected(std::string());
  auto command = value->find("cmd");
  if (command == value->end() || !command->is_string()) return std::unexpected(std::string());
  auto token = value->find("token");
  if (token == value->end() || !token->is_string()) {
    return std::unexpected(command->get<std::string>());
  }
  BridgeMessage message{token->get<std::string>(), command->get<std::string>(), json::Value()};
  // Missing "args" do not fail the parse: the default value stays, and the gate judges it later.
  if (auto arguments = value->find("args"); arguments != value->end()) {
    message.arguments = std::move(*arguments);
  }
  if (auto channel = value->find("panel"); channel != value->end() && channel->is_string()) {
    message.channel = channel->get<std::string>();
  }
  return message;
}

namespace {

bool same_secret(std::string_view a, std::string_view b) {
  // Compared in constant time: a page script probing token guesses learns nothing.
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<dispatch::CommandAnswer> gate_call(const BridgeMessage& message,
                                                 const CallSource& source,
                                                 const PermissionCheck& permitted) {
  if (!is_embedded_origin(source.page_url) || !same_secret(message.token, source.window_token)) {
    return dispatch::refusal(not_allowed_text(message.command));
  }
  // A missing permission callback refuses every command. The text is the same as for a wrong
  // origin or token, so the answer does not tell which check failed.
  if (!permitted || !permitted(message.command, source.window_label)) {
    return dispatch::refusal(not_allowed_text(message.command));
  }
  if (!message.arguments.is_object()) {
    return dispatch::refusal(dispatch::invalid_args(
        message.command, dispatch::kRequestKey,
        dispatch::missing_key_reason(message.command, dispatch::kRequestKey)));
  }
  return std::nullopt;
}

}  // namespace vorlane_desktop::platform
