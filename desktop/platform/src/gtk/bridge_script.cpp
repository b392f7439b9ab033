#include "impl.hpp"

namespace vorlane_desktop::platform::gtk {

// The page's side of the bridge. The message handler and the window's
// token stay in its closure, so neither the page's later scripts nor any
// sub-frame can reach them; replies come back as {"ok", "value" | "error"}
// text and become the promise's value or its rejection.
//
// Module panels run in this page, so the script trusts nothing the page can
// change after document start: the built-ins it calls are taken then, and it
// writes the message text itself, so that the token never passes through
// code a script can replace (a patched JSON.stringify, a toJSON or a getter
// on a prototype, the handler's postMessage). The channel's global is
// configurable: the page takes it into its command client and removes it
// before any panel runs. Events arrive only with the token, so no script can
// feign one.
std::string bridge_script(const std::string& token) {
  return R"JS((() => {
  "use strict";
  if (window.location.protocol !== "vorlane:" || window.location.host !== "app") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vorlane__;
  if (!handler) return;
  const token = ")JS" +
         token + R"JS(";
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const postMessage = handler.postMessage;
  const then = Promise.prototype.then;
  const create = Object.create;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
  const answered = (text) => {
    const answer = parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const post = (cmd, args) => {
    const command = stringify(cmd);
    const argument = args === undefined ? "{}" : stringify(args);
    const text = "{\"token\":\"" + token + "\",\"cmd\":" + command + ",\"args\":" + argument + "}";
    return apply(then, apply(postMessage, handler, [text]), [answered]);
  };
  const listeners = create(null);
  let nextId = 1;
  const listen = (event, handle) =>
    apply(then, post("plugin:event|listen", { event }), [() => {
      const id = nextId++;
      const group = listeners[event] || (listeners[event] = create(null));
      group[id] = handle;
      return () => {
        const current = listeners[event];
        if (!current || !(id in current)) return;
        delete current[id];
        apply(then, post("plugin:event|unlisten", { event, id }), [undefined, () => {}]);
      };
    }]);
  define(window, "__VORLANE_IPC_RECEIVE__", {
    value: (key, event, payload) => {
      if (key !== token) return;
      const group = listeners[event];
      if (!group) return;
      for (const id in group) {
        try { group[id](payload); } catch (e) { console.error(e); }
      }
    },
  });
  const ipc = freeze({
    invoke: (command, args) => post(command, args),
    listen,
    inWindow: true,
    window: freeze({
      onFocusChanged: (cb) => listen("vorlane://focus-changed", (focused) => cb(focused === true)),
      onDragDropEvent: (cb) => listen("vorlane://drag-drop", cb),
      toggleMaximize: () => apply(then, post("plugin:window|internal_toggle_maximize", {}), [() => {}]),
      startDragging: () => apply(then, post("plugin:window|start_dragging", {}), [() => {}]),
    }),
  });
  define(window, "__VORLANE_IPC__", { value: ipc, configurable: true });
})();)JS";
}

std::string embedded_only(const std::string& script) {
  return "if (window.location.protocol === \"vorlane:\" && window.location.host === \"app\") {\n" +
         script + "\n}";
}

}  // namespace vorlane_desktop::platform::gtk
