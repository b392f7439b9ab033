// The end-to-end tests' page: it keeps what it receives on `window` so that
// WebDriver can read it, and shows the same on screen for the screenshots.
(function () {
  "use strict";
  const ipc = window.__VORLANE_IPC__;
  window.__jobEvents = [];
  window.__probe = { listening: false, listenError: null };

  function show(text) {
    const log = document.getElementById("log");
    if (!log) return;
    const item = document.createElement("li");
    item.textContent = text;
    log.appendChild(item);
  }
  function status(text) {
    const element = document.getElementById("status");
    if (element) element.textContent = text;
  }

  // Every call settles into {ok, value} or {ok, error}, so the test sees
  // refusals as values instead of script errors.
  window.__call = function (command, args) {
    if (!ipc) return Promise.resolve({ ok: false, error: "no bridge" });
    return ipc.invoke(command, args).then(
      (value) => {
        show(command + " answered");
        return { ok: true, value: value };
      },
      (error) => {
        show(command + " refused");
        return { ok: false, error: error };
      },
    );
  };

  function listen() {
    if (!ipc) {
      status("no bridge");
      return;
    }
    ipc.listen("job_event", (payload) => {
      window.__jobEvents.push(payload);
      show("job_event " + payload.stage + " #" + payload.sequence);
    }).then(
      () => {
        window.__probe.listening = true;
        status("listening for job events");
      },
      (error) => {
        window.__probe.listenError = error;
        status("listen refused");
      },
    );
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", listen);
  else listen();
})();
