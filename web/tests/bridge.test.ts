// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { invokeCommand, setInvoke, takeDesktopChannel } from "../src/commands/client";
import { desktopBridge, overlayTitleBar } from "../src/shell/bridge";

const page = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete page.__VORLANE_MAC_TITLE_BAR__;
  // The last case leaves a global that cannot be removed.
  Reflect.deleteProperty(page, "__VORLANE_IPC__");
  takeDesktopChannel();
  setInvoke(null);
});

describe("window markers", () => {
  it.each([
    [undefined, false],
    [true, true],
    ["true", false],
    [1, false],
  ])("the title-bar flag %j means an overlay: %s", (value, overlay) => {
    if (value !== undefined) page.__VORLANE_MAC_TITLE_BAR__ = value;
    expect(overlayTitleBar()).toBe(overlay);
  });

  it.each([
    [undefined, false],
    [{ inWindow: true, invoke: () => Promise.resolve(null), panel: () => ({}) }, true],
    [{ inWindow: true, invoke: () => Promise.resolve(null) }, false],
    [{ inWindow: "yes", invoke: () => Promise.resolve(null), panel: () => ({}) }, false],
    [{ inWindow: true }, false],
  ])("a bridge %# is used only inside the application window", (bridge, used) => {
    if (bridge !== undefined) page.__VORLANE_IPC__ = bridge;
    expect(takeDesktopChannel() !== null).toBe(used);
    expect(desktopBridge() !== null).toBe(used);
  });
});

describe("the desktop layer's channel", () => {
  it("is taken into the command client and its global is gone", async () => {
    const sent: unknown[] = [];
    const channel = {
      inWindow: true,
      invoke: async (command: string, args: unknown) => {
        sent.push([command, args]);
        return { api_version: 1, data: "answer", t_service_ms: 0 };
      },
      panel: () => ({ invoke: async () => null }),
      window: {},
    };
    // As the desktop layer defines it: configurable, not writable.
    Object.defineProperty(window, "__VORLANE_IPC__", { value: channel, configurable: true });
    expect(takeDesktopChannel()).toBe(channel);
    expect(Object.hasOwn(window, "__VORLANE_IPC__")).toBe(false);
    expect(page.__VORLANE_IPC__).toBeUndefined();
    expect(desktopBridge()).toBe(channel);
    await expect(invokeCommand("host_info")).resolves.toBe("answer");
    expect(sent).toEqual([["host_info", { request: { api_version: 1, data: null } }]]);
  });

  it("is not used when its global cannot be removed", () => {
    const channel = { inWindow: true, invoke: async () => null, panel: () => ({}) };
    Object.defineProperty(window, "__VORLANE_IPC__", { value: channel, configurable: false });
    expect(takeDesktopChannel()).toBeNull();
    expect(desktopBridge()).toBeNull();
  });
});
