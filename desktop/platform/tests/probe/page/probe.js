// The probe page's own module: shows what the bridge offers and counts the
// events it receives, so a screenshot tells whether the page is alive.
window.moduleRan = true;
window.received = [];
const ipc = window.__VORLANE_IPC__;
document.getElementById("bridge").textContent =
  ipc && ipc.inWindow ? "bridge: ready (module loaded)" : "bridge: missing";
if (ipc) {
  ipc.listen("probe_event", (payload) => {
    window.received.push(payload);
    document.getElementById("events").textContent = "events: " + JSON.stringify(window.received);
  });
}
