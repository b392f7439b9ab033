// The body of an async function of (count): draws the program's own page a
// second time, in a frame over the window, with a command channel that
// answers the module list commands with `count` made-up modules in pages of
// 100 and every other command as a build without module services does. The
// window's own channel is out of reach of scripts (the page took it and
// removed its global), and a build without module services has no modules
// to list; the frame gets the same page, sheet and policy.
const [count] = args;
const PAGE_SIZE = 100;
const hex = (n) => n.toString(16).padStart(64, "0");
const row = (i) => ({
  module_ref: {
    id: `org.example.module-${String(i + 1).padStart(4, "0")}`,
    version: `1.0.${i}`,
    target: "linux-x86_64",
    archive_sha256: hex(i + 1),
  },
  active: i % 3 !== 0,
  blocked: null,
  update_available: i % 7 === 0,
  update_version: i % 7 === 0 ? `1.1.${i}` : null,
  description: "",
  removable: true,
});
const listModules = (data) => {
  if (data.module_id) {
    const index = Number(data.module_id.slice(-4)) - 1;
    return { items: index >= 0 && index < count ? [row(index)] : [], next_cursor: null };
  }
  const from = data.cursor ? Number(data.cursor) : 0;
  const to = Math.min(from + PAGE_SIZE, count);
  const items = [];
  for (let i = from; i < to; i += 1) items.push(row(i));
  return { items, next_cursor: to < count ? String(to) : null, updates_available: true };
};
const unconfigured = {
  code: "module_runtime_unconfigured",
  message: "Для модулей не настроено доверие сборки",
  retryable: false,
  job_id: null,
  details: null,
};
// What a build without module services answers while its UI host is unset.
const unconfiguredAnswers = { module_reader: null, module_converter: null, module_probe_requests: [] };
const reply = (data) => Promise.resolve({ api_version: 1, data, t_service_ms: 0 });
const listening = () => Promise.resolve(() => {});
const asked = new Set();
window.__moduleStandIn = {
  inWindow: true,
  invoke: (command, argsOfCommand) => {
    asked.add(command);
    if (command === "list_modules") return reply(listModules(argsOfCommand.request.data));
    if (command in unconfiguredAnswers) return reply(unconfiguredAnswers[command]);
    return Promise.reject(unconfigured);
  },
  // A panel's channel answers as the window's own does.
  panel: () => ({ invoke: (command, argsOfCommand) => window.__moduleStandIn.invoke(command, argsOfCommand) }),
  window: {
    onFocusChanged: listening,
    onDragDropEvent: listening,
    toggleMaximize: () => Promise.resolve(),
    startDragging: () => Promise.resolve(),
  },
};

const nonce = document.querySelector("meta[name=vorlane-script-nonce]").content;
const script = document.querySelector("script[type=module]").src;
const sheets = [...document.querySelectorAll("link[rel=stylesheet]")]
  .map((link) => `<link rel="stylesheet" href="${link.href}">`)
  .join("");
const frame = document.createElement("iframe");
frame.id = "module-stand-in";
frame.style.cssText = "position:fixed;inset:0;width:100%;height:100%;border:0;z-index:2147483647";
frame.srcdoc =
  `<!doctype html><html lang="ru"><head><meta charset="UTF-8">${sheets}` +
  `<script nonce="${nonce}">window.__VORLANE_IPC__ = parent.__moduleStandIn;</script>` +
  `<script type="module" src="${script}"></script></head><body><div id="app"></div></body></html>`;
document.body.appendChild(frame);
const deadline = Date.now() + 10000;
while (!frame.contentDocument?.querySelector(".core-module-list .vorlane-virtual-row")) {
  if (Date.now() > deadline) throw new Error(`the framed page drew no module rows; it asked ${[...asked]}`);
  await new Promise((resolve) => setTimeout(resolve, 20));
}
return true;
