import { afterEach, describe, expect, it } from "vitest";
import { mountConverter } from "../converter/mount";
import type { PanelInstance } from "../sdk/register";
import { FakeClient, settle } from "./fake-client";

let mounted: PanelInstance | null = null;

afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

function mount(client: FakeClient, readOnly = false): HTMLDivElement {
  const element = document.createElement("div");
  document.body.appendChild(element);
  mounted = mountConverter({ element, navigation: null, client, state: null, readOnly, signal: new AbortController().signal });
  return element;
}

describe("the converter panel", () => {
  it("reports ready before it asks for its capabilities", async () => {
    const client = new FakeClient();
    client.holdReady = true;
    client.on("export_capabilities", () => ({ mdict: true, dsl_output: true, dsl: "ru.brindlow.import.dsl", mdx: null, folder: "/home/a" }));
    const element = mount(client);
    await settle();
    expect(client.log).toEqual(["ready"]);
    expect(client.readyArgs).toEqual(["ru.brindlow.converter", "1.0.0", null]);
    client.finishReady();
    await settle();
    expect(client.methods()).toEqual(["export_capabilities", "export_status"]);
    expect(element.textContent).toContain("/home/a");
  });

  it("stages dropped files and tells when no module converts the chosen format", async () => {
    const client = new FakeClient();
    client.on("export_capabilities", () => ({ mdict: false, dsl_output: true, dsl: "ru.brindlow.import.dsl", mdx: null, folder: "/f" }));
    client.on("prepare_import_source", () => ({ selection_id: "s", file_names: ["a.dsl"], module_id: "ru.brindlow.import.dsl", format: "dsl", display_path: "/a.dsl" }));
    const element = mount(client);
    await settle();
    expect(element.querySelector(".vlc-error")?.textContent).toBeTruthy();
    mounted?.drag?.({ type: "enter" });
    await settle();
    expect(element.querySelector(".vlc-drop")).not.toBeNull();
    mounted?.drag?.({ type: "drop", paths: ["/a.dsl"] });
    await settle();
    expect(client.callsOf("prepare_import_source")).toEqual([{ kind: "dropped", paths: ["/a.dsl"], archive_encoding: "auto" }]);
    expect(element.querySelector(".vlc-source")?.textContent).toContain("/a.dsl");
    expect(element.querySelector(".vlc-drop")).toBeNull();
  });

  it("offers the clipboard's file to be used as the source, not imported", async () => {
    const client = new FakeClient();
    client.on("export_capabilities", () => ({ mdict: true, dsl_output: true, dsl: "ru.brindlow.import.dsl", mdx: null, folder: "/f" }));
    client.on("clipboard_import_candidate", () => ({ id: "c", file_name: "a.dsl", count: 1 }));
    const element = mount(client);
    await settle();
    mounted?.checkClipboard?.();
    await settle();
    expect(element.querySelector(".vlc-offer")?.textContent).toContain("a.dsl");
    expect(element.querySelector(".vlc-offer .vlc-button")?.textContent?.trim()).toBe("Использовать");
  });
});
