#include "impl.hpp"

namespace vorlane_desktop::platform::gtk {

// The page's side of the bridge. It keeps the message handler and the
// window's token in its closure, so neither the page's later scripts nor any
// sub-frame can reach them; replies come back as {"ok", "value" | "error"}
// text and become the promise's value or its rejection.
std::string bridge_script(const std::string& token) {
  return R"JS((() => {
  if (window.location.protocol !== "vorlane:" || window.location.host !== "app") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vorlane__;
  if (!handler) return;
  const token = ")JS" +
         token + R"JS(";
  const post = (cmd, args) =>
    handler.postMessage(JSON.stringify({ token, cmd, args: args === undefined ? {} : args }))
      .then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
  const listeners = new Map();
  let nextId = 1;
  const listen = async (event, handle) => {
    await post("plugin:event|listen", { event });
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handle);
    return () => {
      const group = listeners.get(event);
      if (!group || !group.delete(id)) return;
      post("plugin:event|unlisten", { event, id }).catch(() => {});
    };
  };
  Object.defineProperty(window, "__VORLANE_IPC_RECEIVE__", {
    value: (event, payload) => {
      const group = listeners.get(event);
      if (!group) return;
      for (const handle of [...group.values()]) {
        try { handle(payload); } catch (e) { console.error(e); }
      }
    },
  });
  const ipc = Object.freeze({
    invoke: (command, args) => post(command, args),
    listen,
    inWindow: true,
    window: Object.freeze({
      onFocusChanged: (cb) => listen("vorlane://focus-changed", (focused) => cb(focused === true)),
      onDragDropEvent: (cb) => listen("vorlane://drag-drop", cb),
      toggleMaximize: () => post("plugin:window|internal_toggle_maximize", {}).then(() => {}),
      startDragging: () => post("plugin:window|start_dragging", {}).then(() => {}),
    }),
  });
  Object.defineProperty(window, "__VORLANE_IPC__", { value: ipc });
})();)JS";
}

std::string embedded_only(const std::string& script) {
  return "if (window.location.protocol === \"vorlane:\" && window.location.host === \"app\") {\n" +
         script + "\n}";
}

}  // namespace vorlane_desktop::platform::gtk
