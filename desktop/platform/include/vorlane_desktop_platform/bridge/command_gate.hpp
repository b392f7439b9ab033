#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_desktop/dispatch/command_answer.hpp"
#include "vorlane_model/json/value.hpp"

namespace vorlane_desktop::platform {

// Whether a window may call a command key (an application command name or
// one of the framework keys below). Supplied by the program from its
// permission table; called on the main thread.
using PermissionCheck =
    std::function<bool(std::string_view command_key, std::string_view window_label)>;

// The origin of the compiled-in page; commands are taken from no other.
inline constexpr std::string_view kEmbeddedOrigin = "vorlane://app";

// The framework's own functions, checked like the named commands.
inline constexpr std::string_view kListenKey = "plugin:event|listen";
inline constexpr std::string_view kUnlistenKey = "plugin:event|unlisten";
inline constexpr std::string_view kToggleMaximizeKey = "plugin:window|internal_toggle_maximize";
inline constexpr std::string_view kStartDraggingKey = "plugin:window|start_dragging";

// The page's message is refused unread beyond this size.
inline constexpr std::size_t kMaxBridgeMessageBytes = 16 * 1024 * 1024;

// Whether `url` belongs to the embedded origin (scheme "vorlane", host
// "app", no port or user information).
[[nodiscard]] bool is_embedded_origin(std::string_view url);

// "Command <key> not allowed by ACL"
[[nodiscard]] std::string not_allowed_text(std::string_view key);
// "Command <key> not found"
[[nodiscard]] std::string not_found_text(std::string_view key);

// One call as the bridge script posts it: a JSON object with the window's
// bridge token, the command key, the arguments (any JSON value; the gate
// refuses non-objects) and, for a call through a panel's own channel, that
// channel's key ("panel"; a value other than a text counts as none).
struct BridgeMessage {
  std::string token;
  std::string command;
  vorlane_model::json::Value arguments;
  std::string channel{};  // empty for the page's own channel
};

// Reads the message text; the error is the command key when one could be
// read (empty otherwise), for the refusal.
[[nodiscard]] std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// Where a call came from, as the layer sees it.
struct CallSource {
  std::string_view window_label;
  std::string_view page_url;      // the view's current main-frame address
  std::string_view window_token;  // the secret only the window's top frame holds
};

// Decides a call before any handler sees it, in this order: the page must be
// the embedded origin and the message must carry the window's token (a
// sub-frame or a foreign page does not have it) — else not allowed; the
// window must be granted the key — else not allowed; the arguments must be a
// JSON object — else the argument refusal that a missing "request" gets.
// Nothing: the call may go on.
[[nodiscard]] std::optional<dispatch::CommandAnswer> gate_call(const BridgeMessage& message,
                                                               const CallSource& source,
                                                               const PermissionCheck& permitted);

}  // namespace vorlane_desktop::platform
