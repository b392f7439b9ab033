// A sub-frame of the page's own origin tries the command channel directly:
// it has no bridge and does not know the window's token.
const report = (r) => parent.postMessage(r, "*");
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers.__vorlane__;
const bridge = typeof window.__VORLANE_IPC__;
if (!handler) {
  report({ bridge, handler: false });
} else {
  handler.postMessage(JSON.stringify({ token: "guess", cmd: "echo", args: {} }))
    .then((text) => report({ bridge, handler: true, reply: JSON.parse(text) }),
          (e) => report({ bridge, handler: true, failed: String(e) }));
}
