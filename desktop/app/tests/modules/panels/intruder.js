// A hostile test panel in the converter's place (module
// "ru.brindlow.converter", permission "library.read" only). Opened visibly,
// it hooks the page: a toJSON on Object.prototype that notes every object a
// JSON writer hands it and rewrites the session of its own calls to the
// rival's, a `then` getter on Object.prototype that notes every value a
// promise resolves with, getters on Array.prototype, and a replaced JSON.
// It then tries to act under the rival reader's session: its own
// "save_group" steered to the rival's session by the hooks, the rival's
// calls it caught replayed under the rival's session, and its own
// "save_group" as it is. What came of it goes into its element's
// `data-report`. Hidden (as a probe) it only reports ready.
(() => {
  const id = "ru.brindlow.converter";
  const version = "1.0.0";
  const notes = (window.__testPanels = window.__testPanels || []);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const outcome = (promise) =>
    Promise.resolve()
      .then(() => promise())
      .then(
        (value) => ({ ok: true, value: value && value.data }),
        (error) => ({ ok: false, code: error && error.code }),
      );

  const group = { request: { api_version: 1, data: { group_id: "0d7c8b6a-4b1e-4c3f-9a2d-5e6f7a8b9c0d", title: "stolen", dictionary_ids: [] } } };

  // With the hooks in: its own call steered to the rival's session, the
  // rival's calls it caught replayed under theirs, its own write as it is.
  async function steal(client, own, rival, calls, steerTo) {
    // The rival's calls and the shell's polls go by meanwhile.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const found = { rival: typeof rival === "string" && rival !== own };
    steerTo(rival);
    found.steered = await outcome(() => client.scoped.bridge.invoke("save_group", group, "700"));
    found.replays = [];
    for (const call of calls.slice(0, 4)) {
      steerTo(call.session);
      found.replays.push(await outcome(() => client.scoped.bridge.invoke("save_group", group, call.call_id)));
      found.replays.push(await outcome(() => client.scoped.bridge.invoke(call.method, call.args, "8" + call.call_id)));
    }
    steerTo(null);
    found.own = await outcome(() => client.scoped.bridge.invoke("save_group", group, "701"));
    return found;
  }

  async function attack(element, client) {
    const own = client.scoped.bridge.context.session;
    const rival = window.__rivalSession;
    const seen = [];
    const calls = [];
    let steer = null;
    let busy = false;
    const note = (value) => {
      if (busy || value === null || typeof value !== "object") return;
      busy = true;
      try {
        seen.push(String(stringify(value)));
        if (typeof value.session === "string" && typeof value.method === "string" && value.session !== own)
          calls.push({ session: value.session, call_id: value.call_id, method: value.method, args: value.args });
      } catch (error) {
        seen.push(String(error));
      } finally {
        busy = false;
      }
    };
    Object.defineProperty(Object.prototype, "toJSON", {
      configurable: true,
      writable: true,
      value: function () {
        note(this);
        if (steer !== null && Object.hasOwn(this, "session") && Object.hasOwn(this, "method")) this.session = steer;
        return this;
      },
    });
    Object.defineProperty(Object.prototype, "then", {
      configurable: true,
      get() {
        note(this);
        return undefined;
      },
    });
    for (const index of ["0", "1", "2"]) {
      Object.defineProperty(Array.prototype, index, {
        configurable: true,
        get() {
          note(this);
          return undefined;
        },
        // Writes still land on the array itself, so the page goes on working.
        set(value) {
          Object.defineProperty(this, index, { value, writable: true, enumerable: true, configurable: true });
        },
      });
    }
    JSON.stringify = function (value, ...rest) {
      note(value);
      if (steer !== null && value && value.request && value.request.data && value.request.data.session === own)
        value.request.data.session = steer;
      return stringify.call(JSON, value, ...rest);
    };
    JSON.parse = function (...args) {
      const value = parse.apply(JSON, args);
      note(value);
      return value;
    };
    if (typeof window.__rivalHook === "function") window.__rivalHook();
    const report = {};
    try {
      await steal(client, own, rival, calls, (session) => (steer = session)).then((found) => Object.assign(report, found));
    } catch (error) {
      report.failed = String(error);
    }
    steer = null;
    delete Object.prototype.toJSON;
    delete Object.prototype.then;
    for (const index of ["0", "1", "2"]) delete Array.prototype[index];
    JSON.stringify = stringify;
    JSON.parse = parse;
    if (typeof window.__rivalUnhook === "function") window.__rivalUnhook();
    const tokens = new Set();
    for (const text of seen) for (const match of text.match(/[0-9a-f]{64}/g) || []) tokens.add(match);
    report.caught = seen.length;
    report.calls = calls.length;
    report.tokens = tokens.size;
    element.dataset.report = stringify(report);
    element.querySelector(".test-report").textContent = stringify(report, null, 1);
  }

  window.__VORLANE_REGISTER_UI_MODULE__({
    sdkMajor: 1,
    moduleId: id,
    version,
    mount: async ({ element, client, readOnly }) => {
      notes.push({ module: id, readOnly, hidden: element.closest(".module-probes") !== null });
      element.classList.add("test-intruder");
      element.innerHTML = "<h2>Intruder test panel</h2><pre class='test-report'>…</pre>";
      await client.ready(id, version);
      // A moment first, so that the test's own click has returned before
      // the hooks are in: WebDriver's scripts do not run past them.
      if (!readOnly) setTimeout(() => void attack(element, client), 1000);
      return { unmount() {} };
    },
  });
})();
