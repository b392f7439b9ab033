// A sub-frame of the page's own origin calls the command channel itself:
// it has no bridge and does not know the window's token.
(function () {
  "use strict";
  const report = (r) => parent.postMessage(r, "*");
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__vorlane__;
  const bridge = typeof window.__VORLANE_IPC__;
  if (!handler) {
    report({ bridge, handler: false });
    return;
  }
  const message = { token: "guess", cmd: "host_info", args: { request: { api_version: 1, data: null } } };
  handler.postMessage(JSON.stringify(message)).then(
    (text) => report({ bridge, handler: true, reply: JSON.parse(text) }),
    (e) => report({ bridge, handler: true, failed: String(e) }),
  );
})();
