// @vitest-environment happy-dom
// The runtime's start in the page: its two globals, which cannot be
// replaced or removed once defined, and the probe poll. One runtime per
// file, as per page: the cases run in order.
import { afterEach, describe, expect, it, vi } from "vitest";
import { takeDesktopChannel } from "../src/commands/client";
import { startModuleRuntime } from "../src/module-runtime";
import type { UiSessionGrant } from "../src/module-runtime/types";
import { installScriptRunner } from "./support/module-script";

type Win = Record<string, any>;
const win = window as unknown as Win;

const ref = { id: "ru.brindlow.reader", version: "1.2.0", target: "t", archive_sha256: "a".repeat(64) };

const probeGrant: UiSessionGrant = {
  session: "p-1",
  assetBase: "",
  sdkMajor: 1,
  moduleRef: ref,
  permissions: ["library.read"],
  readOnly: true,
  resourceOrigin: "",
  state: null,
};

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the module runtime's start", () => {
  it("installs nothing outside the application window", () => {
    takeDesktopChannel();
    startModuleRuntime();
    expect(win.__VORLANE_MODULE_RUNTIME__).toBeUndefined();
    expect(win.__VORLANE_REGISTER_UI_MODULE__).toBeUndefined();
    expect(document.querySelector(".module-probes")).toBeNull();
  });

  it("asks the command client for the channel, mounts each probe grant once and stops at pagehide", async () => {
    installScriptRunner();
    const unmount = vi.fn();
    win.__modules = {
      a: {
        sdkMajor: 1,
        moduleId: ref.id,
        version: ref.version,
        mount: async (context: any) => {
          void context.client.ready(ref.id, ref.version);
          return { unmount };
        },
      },
    };
    const script = "window.__VORLANE_REGISTER_UI_MODULE__(window.__modules.a);";
    const queue = [[probeGrant], [probeGrant], []];
    const sent: Array<[string, unknown]> = [];
    // Which channel each session command came through: "" for the page's own.
    const channels: Array<[string, string]> = [];
    let releasePayload: () => void = () => undefined;
    const invoke = async (command: string, args: any, key = "") => {
      sent.push([command, args.request.data]);
      channels.push([command, key]);
      const data =
        command === "module_probe_requests" ? (queue.shift() ?? []) :
        command === "module_ui_payload" ? await new Promise((r) => (releasePayload = () => r({ javascript: script }))) :
        null;
      return { api_version: 1, data, t_service_ms: 0 };
    };
    let keys = 0;
    const panel = () => {
      const key = "panel-" + ++keys;
      return { invoke: (command: string, args: any) => invoke(command, args, key) };
    };
    Object.defineProperty(window, "__VORLANE_IPC__", {
      value: { inWindow: true, invoke, panel, window: {} },
      configurable: true,
    });
    vi.useFakeTimers();
    expect(takeDesktopChannel()).not.toBeNull();
    expect(win.__VORLANE_IPC__).toBeUndefined();
    startModuleRuntime();
    for (const name of ["__VORLANE_MODULE_RUNTIME__", "__VORLANE_REGISTER_UI_MODULE__"]) {
      expect(Object.getOwnPropertyDescriptor(window, name)).toMatchObject({ writable: false, configurable: false });
    }
    expect(Object.isFrozen(win.__VORLANE_MODULE_RUNTIME__)).toBe(true);
    // No panel can open a session: the runtime's global offers no opener.
    expect(Reflect.ownKeys(win.__VORLANE_MODULE_RUNTIME__)).toEqual(["renderArticle"]);
    expect(document.querySelector(".module-probes")?.getAttribute("aria-hidden")).toBe("true");
    await vi.advanceTimersByTimeAsync(250);
    const names = () => sent.map(([c]) => c);
    expect(names().filter((c) => c === "module_probe_requests").length).toBe(3);
    expect(names().filter((c) => c === "module_ui_payload")).toHaveLength(1);
    releasePayload();
    await vi.advanceTimersByTimeAsync(10);
    expect(names()).toContain("module_ready");
    expect(sent.filter(([c]) => c === "module_close")).toEqual([["module_close", "p-1"]]);
    // The probe is driven through the channel its grant was handed out on,
    // and every poll asks through a channel of its own.
    const handedOut = channels.find(([c]) => c === "module_probe_requests")?.[1];
    expect(handedOut).toBe("panel-1");
    for (const command of ["module_ui_payload", "module_ready", "module_close"]) {
      expect(channels.filter(([c]) => c === command).map(([, key]) => key)).toEqual([handedOut]);
    }
    expect(new Set(channels.filter(([c]) => c === "module_probe_requests").map(([, key]) => key)).size).toBe(3);
    expect(channels.some(([, key]) => key === "")).toBe(false);
    expect(unmount).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event("pagehide"));
    const before = names().length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(names().length).toBe(before);
    expect(document.querySelector(".module-probes")).toBeNull();
  });
});
