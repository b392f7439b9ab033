// The test reader panel (module "ru.brindlow.reader", permission
// "library.read" only). It reports ready at once, then makes one call it may
// make and one outside its permissions (through its client, and past it),
// and shows the answers. Every mount,
// visible or hidden, is noted in `window.__testPanels` for the test to read.
(() => {
  const id = "ru.brindlow.reader";
  const version = "1.0.0";
  const notes = (window.__testPanels = window.__testPanels || []);
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, code: error && error.code, message: error && error.message }),
    );
  window.__VORLANE_REGISTER_UI_MODULE__({
    sdkMajor: 1,
    moduleId: id,
    version,
    mount: async ({ element, client, readOnly }) => {
      notes.push({ module: id, readOnly, hidden: element.closest(".module-probes") !== null });
      element.classList.add("test-reader");
      element.innerHTML = "<h2>Test reader</h2><pre class='test-report'>…</pre>";
      await client.ready(id, version);
      const report = {
        readOnly,
        info: await outcome(client.info()),
        // Refused by the page's own client first, and by the host when the
        // call goes past the client straight to the session's bridge.
        outside: await outcome(client.call("remove_dictionary", "any-dictionary")),
        outsideHost: await outcome(
          client.scoped.bridge.invoke("remove_dictionary", { request: { api_version: 1, data: "any-dictionary" } }, "900000"),
        ),
      };
      element.dataset.report = JSON.stringify(report);
      element.querySelector(".test-report").textContent = JSON.stringify(report, null, 1);
      return { unmount() {} };
    },
  });
})();
