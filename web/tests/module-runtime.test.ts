// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { panelChannel, setInvoke } from "../src/commands/client";
import { openModulePanel, mountModulePanel } from "../src/module-runtime";
import { createSessionBridge } from "../src/module-host/session-bridge";
import type { PanelHandle, UiSessionGrant } from "../src/module-runtime/types";
import { flush, mockInvoke, type InvokeMock } from "./support/invoke-mock";
import { installScriptRunner, type ScriptRunner } from "./support/module-script";

type Win = Record<string, any>;
const win = window as unknown as Win;

const ref = { id: "ru.brindlow.reader", version: "1.2.0", target: "t", archive_sha256: "a".repeat(64) };

function grant(session = "s-1", overrides: Partial<UiSessionGrant> = {}): UiSessionGrant {
  return {
    session,
    assetBase: "",
    sdkMajor: 1,
    moduleRef: ref,
    permissions: ["library.read"],
    readOnly: false,
    resourceOrigin: "",
    state: { saved: true },
    ...overrides,
  };
}

// Module scripts register the record the test put under their name; `mount`
// reports ready unless told not to.
function module(name: string, record: Record<string, unknown> = {}, ready = true) {
  const unmount = vi.fn();
  const mount = vi.fn(async (context: any) => {
    if (ready) void context.client.ready(ref.id, ref.version, { reported: name });
    return { unmount, getState: () => undefined };
  });
  win.__modules[name] = { sdkMajor: 1, moduleId: ref.id, version: ref.version, mount, ...record };
  return { mount, unmount, script: `window.__VORLANE_REGISTER_UI_MODULE__(window.__modules[${JSON.stringify(name)}]);` };
}

let mock: InvokeMock;
let runner: ScriptRunner;
let host: HTMLDivElement;

function mount(g: UiSessionGrant, javascript: string, css: string | null = null, options = {}) {
  return mountModulePanel(host, g, createSessionBridge(g, panelChannel()), async () => ({ javascript, css }), options);
}

beforeEach(() => {
  win.__modules = {};
  mock = mockInvoke();
  runner = installScriptRunner();
  host = document.createElement("div");
  document.body.appendChild(host);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setInvoke(null);
  document.head.innerHTML = "";
  document.body.innerHTML = "";
});

describe("opening a panel", () => {
  it("opens a session, mounts, completes the handshake and hands over a handle", async () => {
    mock.on("module_open_ui", () => grant());
    mock.on("module_ui_payload", () => ({ javascript: module("a").script, css: ".x{}" }));
    const handle = await openModulePanel(host, ref, { q: 1 }, false, { navigation: { nav: true } });
    expect(mock.sent("module_open_ui")).toEqual([{ module_ref: ref, read_only: false, state: { q: 1 } }]);
    expect(mock.sent("module_ui_payload")).toEqual(["s-1"]);
    expect(mock.sent("module_ready")).toEqual([{ session: "s-1", module_id: ref.id, version: ref.version, state: { reported: "a" } }]);
    const context = win.__modules.a.mount.mock.calls[0][0];
    expect(context).toMatchObject({ element: handle.element, navigation: { nav: true }, state: { saved: true }, readOnly: false });
    expect(handle.element.className).toBe("module-panel");
    expect(host.contains(handle.element)).toBe(true);
    expect(document.head.querySelector('style[data-vorlane-module="ru.brindlow.reader"]')?.textContent).toBe(".x{}");
    // Without its own state the handle gives the grant's; absent members stay absent.
    expect(handle.state()).toEqual({ saved: true });
    expect(handle.navigate).toBeUndefined();
    handle.dispose();
    expect(win.__modules.a.mount.mock.results.length).toBe(1);
    expect(document.head.querySelector("style")).toBeNull();
    expect(host.children).toHaveLength(0);
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });

  it("passes on a refused session as the host's error", async () => {
    const refusal = { code: "module_runtime_unconfigured", message: "Для модулей не настроено доверие сборки", retryable: false, job_id: null, details: null };
    mock.on("module_open_ui", () => Promise.reject(refusal));
    await expect(openModulePanel(host, ref)).rejects.toBe(refusal);
    expect(host.children).toHaveLength(0);
  });

  it("finishes a ready report made before mount returned once mounting is done", async () => {
    let finishMount: ((value: unknown) => void) | null = null;
    const { script } = module("early", {
      mount: (context: any) => {
        void context.client.ready(ref.id, ref.version, { first: 1 });
        void context.client.ready(ref.id, ref.version, { second: 2 });
        return new Promise((resolve) => (finishMount = resolve));
      },
    });
    const opening = mount(grant(), script);
    await vi.waitFor(() => expect(finishMount).not.toBeNull());
    await flush();
    expect(mock.sent("module_ready")).toEqual([]);
    finishMount!({ unmount: () => undefined });
    await opening;
    expect(mock.sent("module_ready")).toEqual([{ session: "s-1", module_id: ref.id, version: ref.version, state: { second: 2 } }]);
  });
});

describe("refused openings leave nothing behind", () => {
  it.each([
    [
      "a registration from a timer",
      () => "setTimeout(() => { try { window.__VORLANE_REGISTER_UI_MODULE__(window.__modules.a); } catch (e) { window.__late = e.code; } }, 0);",
      "module_registration_missing",
    ],
    ["an SDK major of 2", () => module("a", { sdkMajor: 2 }).script, "module_sdk_incompatible"],
    ["another version", () => module("a", { version: "1.2.0-rc" }).script, "module_identity_mismatch"],
    ["another module id", () => module("a", { moduleId: "ru.brindlow.readers" }).script, "module_identity_mismatch"],
    ["a mount that is no function", () => module("a", { mount: 1 }).script, "module_registration_invalid"],
    ["a mount without unmount", () => module("a", { mount: () => ({}) }).script, "module_mount_invalid"],
    ["a mount yielding nothing", () => module("a", { mount: async () => undefined }).script, "module_mount_invalid"],
  ])("%s", async (_name, script, code) => {
    module("a");
    const text = script();
    await expect(mount(grant(), text, ".x{}")).rejects.toMatchObject({ name: "ModuleError", code, message: code });
    expect(host.children).toHaveLength(0);
    expect(document.head.children).toHaveLength(0);
    expect(mock.sent("module_close")).toEqual(["s-1"]);
    expect(mock.sent("module_ready")).toEqual([]);
    expect(runner.revoked).toEqual(runner.created);
  });

  it("refuses a grant for another SDK before fetching anything and closes its session", async () => {
    const g = grant("s-1", { sdkMajor: 2 });
    const loader = vi.fn(async () => ({ javascript: module("a").script }));
    await expect(mountModulePanel(host, g, createSessionBridge(g, panelChannel()), loader)).rejects.toMatchObject({ code: "module_sdk_incompatible" });
    expect(loader).not.toHaveBeenCalled();
    expect(host.children).toHaveLength(0);
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });

  it("passes a throw from mount on unchanged", async () => {
    const thrown = new Error("module broke");
    await expect(mount(grant(), module("a", { mount: () => { throw thrown; } }).script)).rejects.toBe(thrown);
    expect(host.children).toHaveLength(0);
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });

  it("keeps the first of two registrations and throws the second back into the script", async () => {
    const first = module("a");
    module("b");
    const script = `window.__VORLANE_REGISTER_UI_MODULE__(window.__modules.a);
      try { window.__VORLANE_REGISTER_UI_MODULE__(window.__modules.b); } catch (e) { window.__second = e.code; }`;
    await mount(grant(), script);
    expect(first.mount).toHaveBeenCalledOnce();
    expect(win.__modules.b.mount).not.toHaveBeenCalled();
    expect(win.__second).toBe("module_registration_invalid");
  });

  it("times out 10 s after mounting began when the module never reports ready", async () => {
    vi.useFakeTimers();
    const silent = module("a", {}, false);
    const opening = mount(grant(), silent.script).catch((e) => e);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(silent.mount).toHaveBeenCalled();
    expect(mock.sent("module_close")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await opening).toMatchObject({ code: "module_ui_probe_timeout" });
    expect(silent.unmount).toHaveBeenCalledOnce();
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });

  it("closes on an abort while the script loads and keeps the one registration global", async () => {
    runner.hold = true;
    const controller = new AbortController();
    const opening = mount(grant(), module("a").script, null, { hidden: true, signal: controller.signal });
    await vi.waitFor(() => expect(document.head.querySelector("script")).not.toBeNull());
    const registration = win.__VORLANE_REGISTER_UI_MODULE__;
    expect(host.firstElementChild?.className).toBe("module-panel module-panel--probe");
    controller.abort();
    await expect(opening).rejects.toMatchObject({ code: "module_session_closed" });
    expect(document.head.querySelector("script")).toBeNull();
    expect(runner.revoked).toEqual(runner.created);
    expect(win.__VORLANE_REGISTER_UI_MODULE__).toBe(registration);
    expect(mock.sent("module_close")).toEqual(["s-1"]);
    expect(win.__modules.a.mount).not.toHaveBeenCalled();
  });

  it("rejects with session_closed when disposed before opening", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(mount(grant(), module("a").script, null, { signal: controller.signal })).rejects.toMatchObject({ code: "module_session_closed" });
    expect(mock.sent("module_ui_payload")).toEqual([]);
  });
});

describe("concurrency and disposal", () => {
  it("loads two panels' scripts one after the other, each with its own registration", async () => {
    const a = module("a");
    const b = module("b");
    const order: string[] = [];
    const spy = vi.spyOn(URL, "revokeObjectURL");
    spy.mockImplementation((url) => void order.push(`revoke ${url}`));
    const [ha, hb] = await Promise.all([mount(grant("s-a"), a.script), mount(grant("s-b"), b.script)]);
    expect(a.mount).toHaveBeenCalledOnce();
    expect(b.mount).toHaveBeenCalledOnce();
    expect(order).toEqual(["revoke blob:test/1", "revoke blob:test/2"]);
    expect(runner.created).toEqual(["blob:test/1", "blob:test/2"]);
    expect([ha.grant.session, hb.grant.session]).toEqual(["s-a", "s-b"]);
  });

  it("adds no style element for an empty style sheet", async () => {
    await mount(grant(), module("a").script, "");
    expect(document.head.querySelector("style")).toBeNull();
  });

  it("finishes disposal when unmount throws and passes the throw on", async () => {
    const { script } = module("a", {
      mount: async (context: any) => {
        void context.client.ready(ref.id, ref.version);
        return { unmount: () => { throw new Error("boom"); }, getState: () => ({ own: 1 }), navigate: function (this: any, page: string) { return [this.tag, page]; }, tag: "me" };
      },
    });
    const handle: PanelHandle = await mount(grant(), script, ".y{}");
    expect(handle.state()).toEqual({ own: 1 });
    expect((handle.navigate as any)("home")).toEqual(["me", "home"]);
    expect(() => handle.dispose()).toThrowError("boom");
    expect(host.children).toHaveLength(0);
    expect(document.head.querySelector("style")).toBeNull();
    expect(mock.sent("module_close")).toEqual(["s-1"]);
    handle.dispose();
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });
});

describe("the registration global", () => {
  it("is one function that no script can replace or remove", async () => {
    await mount(grant(), module("a").script);
    const registration = win.__VORLANE_REGISTER_UI_MODULE__;
    const descriptor = Object.getOwnPropertyDescriptor(window, "__VORLANE_REGISTER_UI_MODULE__");
    expect(descriptor).toMatchObject({ value: registration, writable: false, configurable: false });
    expect(() => {
      win.__VORLANE_REGISTER_UI_MODULE__ = () => undefined;
    }).toThrow(TypeError);
    expect(() => Object.defineProperty(window, "__VORLANE_REGISTER_UI_MODULE__", { get: () => () => undefined })).toThrow(TypeError);
    expect(Reflect.deleteProperty(window, "__VORLANE_REGISTER_UI_MODULE__")).toBe(false);
    await mount(grant("s-2"), module("b").script);
    expect(win.__VORLANE_REGISTER_UI_MODULE__).toBe(registration);
  });

  it("takes a registration only from the loading script itself", async () => {
    const own = module("own");
    const forged = module("forged");
    runner.hold = true;
    const opening = mount(grant(), own.script);
    await vi.waitFor(() => expect(document.head.querySelector("script")).not.toBeNull());
    // Another panel's code, run while this load is in progress.
    expect(() => win.__VORLANE_REGISTER_UI_MODULE__(win.__modules.forged)).toThrowError(
      expect.objectContaining({ code: "module_registration_invalid" }),
    );
    runner.release();
    await opening;
    expect(own.mount).toHaveBeenCalledOnce();
    expect(forged.mount).not.toHaveBeenCalled();
    // With no load in progress nothing is taken either.
    expect(() => win.__VORLANE_REGISTER_UI_MODULE__(win.__modules.forged)).toThrowError(
      expect.objectContaining({ code: "module_registration_invalid" }),
    );
  });
});
