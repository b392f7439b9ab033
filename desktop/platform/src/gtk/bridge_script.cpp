#include "impl.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::platform::gtk {

// The page's side of the bridge. The message handler and the window's
// token stay in its closure, so neither the page's later scripts nor any
// sub-frame can reach them; replies come back as {"ok", "value" | "error"}
// text and become the promise's value or its rejection.
//
// Only the shell's own document gets it: another top-level document of the
// origin (a bundled licence text, an icon) is no page of ours and has no
// use for the window's commands.
//
// Module panels run in this page, so the script trusts nothing the page can
// change after document start: the built-ins it calls are taken then, and it
// writes the message text itself with its own walker, which reads own data
// properties only, so that no toJSON, getter, setter or prototype of the
// page runs while a message is written, and the token never passes through
// code a script can replace. The channel's global is configurable: the page
// takes it into its command client and removes it before any panel runs.
// Events arrive only with the token, so no script can feign one.
//
// Each panel's session commands go through a panel channel of their own
// (`panel()`): a key made here that rides in the message beside the token,
// which the host binds the session to when it opens. The page never sees
// the key, so no panel can act under another's session, whatever session
// id it read or wrote.
std::string bridge_script(const std::string& token, const std::string& shell_path) {
  return R"JS((() => {
  "use strict";
  if (window.location.protocol !== "vorlane:" || window.location.host !== "app") return;
  if (window.location.pathname !== )JS" +
         vorlane_model::json::to_compact("/" + shell_path) + R"JS() return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__vorlane__;
  if (!handler) return;
  const token = ")JS" +
         token + R"JS(";
  const apply = Reflect.apply;
  const ownKeys = Reflect.ownKeys;
  const describe = Reflect.getOwnPropertyDescriptor;
  const hasOwn = Object.hasOwn;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const postMessage = handler.postMessage;
  const then = Promise.prototype.then;
  const create = Object.create;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
  const NotData = TypeError;
  const randomValues = crypto.getRandomValues;
  const randomSource = crypto;
  const Bytes = Uint8Array;
  const digits = "0123456789abcdef";
  // Deeper values and longer arrays than a message can carry are refused
  // before they are walked.
  const maxDepth = 256;
  const maxLength = 8388608;
  const notData = () => new NotData("command arguments must be plain data");
  // `stringify` is only ever given primitives, for which it runs nothing of
  // the page. JSON's own rules otherwise: functions, symbols and undefined
  // are left out of objects and are null in arrays; non-enumerable and
  // symbol keys are skipped. An accessor, a bigint or a value nested too
  // deep (a cycle) is refused.
  const item = (holder, key, depth) => {
    const field = describe(holder, key);
    if (field === undefined) return undefined;
    if (!hasOwn(field, "value")) throw notData();
    return write(field.value, depth);
  };
  const write = (value, depth) => {
    const type = typeof value;
    if (type === "string" || type === "number" || type === "boolean") return stringify(value);
    if (type === "undefined" || type === "function" || type === "symbol") return undefined;
    if (type !== "object") throw notData();
    if (value === null) return "null";
    if (depth >= maxDepth) throw notData();
    if (isArray(value)) {
      const size = describe(value, "length");
      if (size === undefined || !hasOwn(size, "value")) throw notData();
      const length = size.value;
      if (typeof length !== "number" || length > maxLength) throw notData();
      let text = "[";
      for (let i = 0; i < length; i++) {
        const written = item(value, i, depth + 1);
        text += (i === 0 ? "" : ",") + (written === undefined ? "null" : written);
      }
      return text + "]";
    }
    const keys = ownKeys(value);
    const count = keys.length;
    let text = "{";
    let first = true;
    for (let i = 0; i < count; i++) {
      const key = keys[i];
      if (typeof key !== "string") continue;
      const field = describe(value, key);
      if (field === undefined || !field.enumerable) continue;
      if (!hasOwn(field, "value")) throw notData();
      const written = write(field.value, depth + 1);
      if (written === undefined) continue;
      text += (first ? "" : ",") + stringify(key) + ":" + written;
      first = false;
    }
    return text + "}";
  };
  const newKey = () => {
    const bytes = new Bytes(32);
    apply(randomValues, randomSource, [bytes]);
    let key = "";
    for (let i = 0; i < 32; i++) key += digits[bytes[i] >> 4] + digits[bytes[i] & 15];
    return key;
  };
  const answered = (text) => {
    const answer = parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const post = (cmd, args, panel) => {
    if (typeof cmd !== "string") throw notData();
    const argument = args === undefined ? "{}" : write(args, 0);
    const text = "{\"token\":\"" + token + "\",\"cmd\":" + stringify(cmd) + ",\"args\":" +
      (argument === undefined ? "null" : argument) + (panel ? ",\"panel\":\"" + panel + "\"}" : "}");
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
  const panel = () => {
    const key = newKey();
    return freeze({ invoke: (command, args) => post(command, args, key) });
  };
  const ipc = freeze({
    invoke: (command, args) => post(command, args, ""),
    panel,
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
