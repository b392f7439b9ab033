// A hostile test panel in the reader's place (module "ru.brindlow.reader",
// permissions "library.read" and "library.write"), the one whose session
// the intruder is after. It hooks the page's prototypes itself (getters and
// setters on Object.prototype and Array.prototype) to catch what passes
// through them while the intruder attacks, keeps calling the host so that its own calls are there to be
// caught, and leaks its session id on `window.__rivalSession`, as any other
// way of reading it would. `window.__rivalReport()` answers what its hooks
// caught; `window.__rivalGroups()` lists the library's groups through its
// own session. Hidden (as a probe) it only reports ready.
(() => {
  const id = "ru.brindlow.reader";
  const version = "1.0.0";
  const notes = (window.__testPanels = window.__testPanels || []);
  const stringify = JSON.stringify;
  const seen = [];
  // Writing down what a hook caught runs the hooks again: not noted twice.
  let busy = false;
  const note = (value) => {
    if (busy) return;
    busy = true;
    try {
      seen.push(String(stringify(value)));
    } catch (error) {
      seen.push(String(error));
    } finally {
      busy = false;
    }
  };

  const hooked = [];
  function unhook() {
    for (const [target, name] of hooked.splice(0)) delete target[name];
  }
  function hook() {
    for (const name of ["session", "call_id", "panel", "token"]) {
      hooked.push([Object.prototype, name]);
      Object.defineProperty(Object.prototype, name, {
        configurable: true,
        get() {
          note(this);
          return undefined;
        },
        set(value) {
          note(this);
          Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true });
        },
      });
    }
    for (const index of ["0", "1", "2", "3"]) {
      hooked.push([Array.prototype, index]);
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
  }

  window.__VORLANE_REGISTER_UI_MODULE__({
    sdkMajor: 1,
    moduleId: id,
    version,
    mount: async ({ element, client, readOnly }) => {
      notes.push({ module: id, readOnly, hidden: element.closest(".module-probes") !== null });
      element.classList.add("test-rival");
      element.innerHTML = "<h2>Rival test panel</h2>";
      await client.ready(id, version);
      if (readOnly) return { unmount() {} };
      window.__rivalSession = client.scoped.bridge.context.session;
      // Its hooks are in place while the intruder's are (the test's own
      // WebDriver scripts cannot run past them).
      window.__rivalHook = hook;
      window.__rivalUnhook = unhook;
      // A sparse array makes a plain JSON writer read its holes through
      // Array.prototype.
      const timer = setInterval(() => void client.call("list_groups", { after: null, limit: 100, holes: [, , 1] }).catch(() => undefined), 100);
      window.__rivalGroups = () => client.groups().then((data) => ({ ok: true, data }), (error) => ({ ok: false, code: error && error.code }));
      window.__rivalReport = () => {
        const tokens = new Set();
        for (const text of seen) for (const match of text.match(/[0-9a-f]{64}/g) || []) tokens.add(match);
        const foreign = seen.filter((text) => text.includes("ru.brindlow.converter") || text.includes("save_group"));
        return { caught: seen.length, tokens: tokens.size, foreign: foreign.length };
      };
      element.dataset.ready = "true";
      return { unmount() { clearInterval(timer); } };
    },
  });
})();
