import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeClient, grant, installRuntime, settle } from "./fake-client";

const root = resolve(import.meta.dirname, "..");
const out = mkdtempSync(join(tmpdir(), "vorlane-panels-"));

const VUE_SHARED = new Set(["__VUE_INSTANCE_SETTERS__", "__VUE_SSR_SETTERS__"]);

const panels = [
  { mode: "reader", id: "ru.brindlow.reader", prefix: "vlr-" },
  { mode: "converter", id: "ru.brindlow.converter", prefix: "vlc-" },
];

// The panels are built as the build does it, by the Vite command.
beforeAll(() => {
  for (const panel of panels) {
    execFileSync(process.execPath, [join(root, "node_modules/vite/bin/vite.js"), "build", "--mode", panel.mode, "--logLevel", "error"], {
      cwd: root,
      env: { ...process.env, VORLANE_PANEL_OUT: join(out, panel.mode) },
    });
  }
}, 60_000);

afterAll(() => rmSync(out, { recursive: true, force: true }));

// Runs a built script the way the page's runtime does: with the registration
// function present for the length of the load.
function load(script: string): Array<Record<string, unknown>> {
  const registered: Array<Record<string, unknown>> = [];
  const slot = globalThis as Record<string, unknown>;
  slot.__VORLANE_REGISTER_UI_MODULE__ = (record: Record<string, unknown>) => registered.push(record);
  try {
    new Function(script)();
  } finally {
    delete slot.__VORLANE_REGISTER_UI_MODULE__;
  }
  return registered;
}

describe.each(panels)("the built $mode panel", (panel) => {
  it("is one script and one style sheet, every class under the panel's prefix", () => {
    const folder = join(out, panel.mode);
    expect(readdirSync(folder).sort()).toEqual(["panel.css", "panel.js"]);
    const css = readFileSync(join(folder, "panel.css"), "utf8");
    const classes = new Set(css.match(/\.[A-Za-z_][\w-]*/g) ?? []);
    expect([...classes].filter((name) => !name.startsWith(`.${panel.prefix}`) && name !== ".vl-article")).toEqual([]);
  });

  it("registers once, leaves no global behind and reports ready when mounted", async () => {
    installRuntime();
    const before = new Set(Object.keys(globalThis));
    const registered = load(readFileSync(join(out, panel.mode, "panel.js"), "utf8"));
    // Vue's own meeting point of several Vue copies in one page (the page's
    // and each panel's) is the one thing a panel adds to the window.
    const added = Object.keys(globalThis).filter((key) => !before.has(key) && !VUE_SHARED.has(key));
    expect(added).toEqual([]);
    expect(registered).toHaveLength(1);
    expect(registered[0]).toMatchObject({ sdkMajor: 1, moduleId: panel.id, version: "1.0.0" });
    const client = new FakeClient(grant(true));
    const element = document.createElement("div");
    const mount = registered[0].mount as (context: unknown) => { unmount(): void };
    const instance = mount({ element, navigation: null, client, state: null, readOnly: true, signal: new AbortController().signal });
    expect(client.readyArgs?.slice(0, 2)).toEqual([panel.id, "1.0.0"]);
    await settle();
    instance.unmount();
  });
});
