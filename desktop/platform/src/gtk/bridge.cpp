#include <string.h>

#include <atomic>

#include "impl.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/wipe.hpp"
#include "vorlane_model/text/wipe.hpp"

namespace vorlane_desktop::platform::gtk {
namespace {

constexpr const char* kHandlerName = "__vorlane__";

// The page's pending promise for one call. Answered once, on the main
// thread; if every responder copy is dropped unanswered, the call gets the
// framework's not-found refusal, so no promise waits for ever.
class PendingReply {
 public:
  PendingReply(MainThread& main, WebKitScriptMessageReply* reply, JSCContext* context,
               std::string command)
      : main_(main),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    if (!answered_.exchange(true)) {
      deliver(dispatch::refusal(not_found_text(command_)));
      return;
    }
  }

  // The command that a not-found answer names; set on the main thread
  // before the reply is shared with any other.
  void name(std::string command) { command_ = std::move(command); }

  void answer(const dispatch::CommandAnswer& answer) {
    if (answered_.exchange(true)) return;
    deliver(answer);
  }

 private:
  void deliver(const dispatch::CommandAnswer& answer) {
    std::string text = answer.resolved ? R"({"ok":true,"value":)" + answer.json + "}"
                                       : R"({"ok":false,"error":)" + answer.json + "}";
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    auto send = [reply, context, text = std::move(text)]() {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // After the loop has ended the page is gone; the references go with the process.
    main_.post(std::move(send));
  }

  MainThread& main_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

dispatch::CommandAnswer null_answer() {
  return {true, "null"};
}

bool is_window_function(std::string_view key) {
  return key == kListenKey || key == kUnlistenKey || key == kToggleMaximizeKey ||
         key == kStartDraggingKey;
}

void take_message(WindowEntry& entry, JSCValue* value, std::shared_ptr<PendingReply> pending) {
  if (!jsc_value_is_string(value)) return pending->answer(dispatch::refusal(not_allowed_text("")));
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  // The message may carry a secret (a ZIP password): its copies are wiped
  // as soon as the dispatcher has its own.
  explicit_bzero(raw, text.size());
  g_free(raw);
  auto message = parse_bridge_message(text);
  vorlane_model::text::wipe(text);
  if (!message) return pending->answer(dispatch::refusal(not_allowed_text(message.error())));
  // Wiped on every way out: the dispatcher keeps a copy of its own.
  struct WipedArguments {
    vorlane_model::json::Value& value;
    ~WipedArguments() { vorlane_model::json::wipe(value); }
  } wiped{message->arguments};
  pending->name(message->command);
  const char* uri = webkit_web_view_get_uri(entry.view);
  CallSource source{entry.label, uri == nullptr ? "" : uri, entry.token};
  const ApplicationSpec& spec = entry.app->spec;
  if (auto refused = gate_call(*message, source, spec.permitted)) return pending->answer(*refused);
  if (is_window_function(message->command)) {
    handle_window_function(entry, message->command);
    return pending->answer(null_answer());
  }
  dispatch::Invocation invocation{
      message->command, vorlane_model::json::to_compact(message->arguments), entry.label,
      dispatch::Responder([pending](dispatch::CommandAnswer answer) { pending->answer(answer); })};
  dispatch::Responder responder = invocation.responder;
  bool known = spec.commands && spec.commands(std::move(invocation));
  if (!known) responder.send(dispatch::refusal(not_found_text(message->command)));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  auto pending = std::make_shared<PendingReply>(entry.app->main, reply,
                                                jsc_value_get_context(value), std::string());
  take_message(entry, value, std::move(pending));
  return TRUE;
}

}  // namespace

void connect_bridge(WindowEntry& entry, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::__vorlane__",
                   G_CALLBACK(on_message), &entry);
}

void send_event(WindowEntry& entry, std::string_view event, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(entry.view);
  if (uri == nullptr || !is_embedded_origin(uri)) return;
  // The token proves the event is the window's own; the receiver drops any
  // call without it.
  std::string script = "window.__VORLANE_IPC_RECEIVE__ && window.__VORLANE_IPC_RECEIVE__(\"" +
                       entry.token + "\"," + vorlane_model::json::to_compact(std::string(event)) +
                       "," + payload_json + ");";
  webkit_web_view_evaluate_javascript(entry.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void handle_window_function(WindowEntry& entry, std::string_view key) {
  GtkWindow* window = GTK_WINDOW(entry.window);
  if (key == kToggleMaximizeKey) {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return;
  }
  if (key != kStartDraggingKey) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(entry.window));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace vorlane_desktop::platform::gtk
