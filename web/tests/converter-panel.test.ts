// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { h, nextTick, reactive, ref as vref } from "vue";
import { setInvoke } from "../src/commands/client";
import ConverterPanel from "../src/converter/ConverterPanel.vue";
import PathField from "../src/converter/PathField.vue";
import { mockInvoke, type InvokeMock } from "./support/invoke-mock";
import { mountTree, settle, unmountAll } from "./support/mount";
import { installScriptRunner } from "./support/module-script";

const reference = { id: "ru.brindlow.converter", version: "1.0.0", target: "t", archive_sha256: "c".repeat(64) };
type Win = Record<string, any>;
const win = window as unknown as Win;

let mock: InvokeMock;

function instance() {
  return {
    unmount: vi.fn(), setVisible: vi.fn(), refresh: vi.fn(), drag: vi.fn(), checkClipboard: vi.fn(),
  };
}

beforeEach(() => {
  installScriptRunner();
  const module = instance();
  win.__converter = module;
  win.__modules = {
    c: { sdkMajor: 1, moduleId: reference.id, version: reference.version, mount: async (context: any) => (void context.client.ready(reference.id, reference.version), module) },
  };
  mock = mockInvoke({
    module_open_ui: () => ({ session: "s-c", assetBase: "", sdkMajor: 1, moduleRef: reference, permissions: [], readOnly: false, resourceOrigin: "", state: null }),
    module_ui_payload: () => ({ javascript: "window.__VORLANE_REGISTER_UI_MODULE__(window.__modules.c);" }),
  });
});
afterEach(() => {
  unmountAll();
  vi.restoreAllMocks();
  setInvoke(null);
  document.body.innerHTML = "";
  document.head.innerHTML = "";
});

function render(visible = true) {
  const props = reactive({ reference, visible });
  const panel = vref<InstanceType<typeof ConverterPanel> | null>(null);
  const root = mountTree(() => h(ConverterPanel, { ...props, ref: panel }));
  return { root, props, panel };
}

describe("the converter panel", () => {
  it("passes drags and clipboard checks only while shown and ends a drag when hidden", async () => {
    const { props, panel } = render();
    await settle();
    const module = win.__converter;
    expect(mock.sent("module_open_ui")).toEqual([{ module_ref: reference, read_only: false, state: null }]);
    expect(module.setVisible).toHaveBeenLastCalledWith(true);
    expect(module.refresh).toHaveBeenCalledOnce();
    panel.value!.drag({ type: "enter", position: { x: 1, y: 2 } });
    expect(module.drag).toHaveBeenLastCalledWith({ type: "enter", position: { x: 1, y: 2 } });
    props.visible = false;
    await settle();
    expect(module.setVisible).toHaveBeenLastCalledWith(false);
    expect(module.drag).toHaveBeenLastCalledWith({ type: "leave" });
    const drags = module.drag.mock.calls.length;
    const checks = module.checkClipboard.mock.calls.length;
    panel.value!.drag({ type: "drop", paths: ["/x"] });
    panel.value!.checkClipboard();
    expect([module.drag.mock.calls.length, module.checkClipboard.mock.calls.length]).toEqual([drags, checks]);
  });

  it("disposes a module that opens after the panel went", async () => {
    let grant: (value: unknown) => void = () => undefined;
    mock.on("module_open_ui", () => new Promise((resolve) => (grant = resolve)));
    render();
    await settle();
    unmountAll();
    grant({ session: "s-late", assetBase: "", sdkMajor: 1, moduleRef: reference, permissions: [], readOnly: false, resourceOrigin: "", state: null });
    await settle();
    expect(mock.sent("module_close")).toEqual(["s-late"]);
    expect(win.__converter.unmount).toHaveBeenCalledOnce();
  });

  it.each([
    ["the host's message", () => Promise.reject({ code: "module_runtime_unconfigured", message: "Для модулей не настроено доверие сборки" }), "Для модулей не настроено доверие сборки"],
    ["a fallback for a plain text", () => Promise.reject("denied"), "Не удалось открыть Конвертер"],
  ])("shows %s when the module cannot open", async (_name, answer, text) => {
    mock.on("module_open_ui", answer);
    const { root } = render();
    await settle();
    expect(root.querySelector("main.core-converter [role=alert]")?.textContent).toBe(text);
  });
});

describe("the path field", () => {
  it("shows its value read-only and offers the choose button unless disabled", async () => {
    const chosen: number[] = [];
    const props = reactive({ id: "wf", value: "/home/u/Vorlane", label: "Рабочая папка", chooseLabel: "Выбрать рабочую папку", disabled: false });
    const root = mountTree(() => h(PathField, { ...props, onChoose: () => chosen.push(1) }));
    const input = root.querySelector("input")!;
    const button = root.querySelector("button")!;
    expect([input.value, input.title, input.readOnly, input.getAttribute("aria-label")]).toEqual(["/home/u/Vorlane", "/home/u/Vorlane", true, "Рабочая папка"]);
    button.click();
    props.disabled = true;
    await nextTick();
    expect([input.disabled, button.disabled]).toEqual([true, true]);
    expect(chosen).toEqual([1]);
  });
});
