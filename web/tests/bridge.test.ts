// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { desktopBridge, overlayTitleBar } from "../src/shell/bridge";

const page = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete page.__VORLANE_MAC_TITLE_BAR__;
  delete page.__VORLANE_IPC__;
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
    [{ inWindow: true, invoke: () => Promise.resolve(null) }, true],
    [{ inWindow: "yes", invoke: () => Promise.resolve(null) }, false],
    [{ inWindow: true }, false],
  ])("a bridge %# is used only inside the application window", (bridge, used) => {
    if (bridge !== undefined) page.__VORLANE_IPC__ = bridge;
    expect(desktopBridge() !== null).toBe(used);
  });
});
