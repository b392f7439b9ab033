// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { invokeCommand, setInvoke } from "../src/commands/client";
import { ModuleError } from "../src/commands/module-error";
import { useLocale } from "../src/i18n/locale";
import { openModulePanel } from "../src/module-runtime/index";
import { createShell, type ModuleRef, type PanelHandle } from "../src/shell/shell";
import { installFakeInvoke, type Answer } from "./support/fake-invoke";

vi.mock("../src/module-runtime/index", () => ({ openModulePanel: vi.fn(), startModuleRuntime: vi.fn() }));
const open = vi.mocked(openModulePanel);

const readerV1: ModuleRef = { id: "ru.brindlow.reader", version: "1.0.0", target: "x", archive_sha256: "a".repeat(64) };
const readerV2: ModuleRef = { ...readerV1, version: "1.1.0", archive_sha256: "b".repeat(64) };

function fakePanel(moduleRef: ModuleRef, session: string, state: unknown = { query: session }) {
  const panel = {
    dispose: vi.fn(),
    state: vi.fn(() => state),
    navigate: vi.fn(),
    drag: vi.fn(),
    homeDrag: vi.fn(),
    checkClipboard: vi.fn(),
    // The real handle sends these through the panel's channel; here they
    // reach the same fake command call.
    keepState: vi.fn(async () => {
      await invokeCommand("module_save_state", { session, state });
    }),
    closeSession: vi.fn(async () => {
      await invokeCommand("module_close", session);
    }),
    grant: { session, moduleRef },
  } satisfies PanelHandle;
  return panel;
}

function setup(answers: Record<string, Answer>) {
  const fake = installFakeInvoke({ core_update_status: { version: "0.4.20", configured: false, online: false }, ...answers });
  const readerArea = document.createElement("main");
  const shortcutSlot = document.createElement("div");
  document.body.append(readerArea, shortcutSlot);
  const failures: string[] = [];
  const scope = effectScope();
  const shell = scope.run(() =>
    createShell({
      locale: useLocale(),
      elements: {
        workspace: () => null,
        readerArea: () => readerArea,
        shortcutSlot: () => shortcutSlot,
        converter: () => null,
      },
      confirmReaderFailure: (message) => failures.push(message),
      slide: { finish: () => {}, run: (_direction, change) => change() },
    }),
  )!;
  return { shell, fake, failures, readerArea, shortcutSlot, scope };
}

beforeEach(() => {
  localStorage.clear();
  open.mockReset();
  document.body.innerHTML = "";
});
afterEach(() => setInvoke(null));

describe("page start", () => {
  it("without a reader module opens the module settings and confirms the Core's health", async () => {
    const { shell, fake } = setup({ module_reader: null, confirm_core_health: null, module_converter: null });
    await shell.start();
    expect(shell.state.tab).toBe("modules");
    expect(shell.state.readerReady).toBe(false);
    expect(shell.state.readerNavigates).toBe(false);
    const order = fake.commands().filter((command) => command !== "core_update_status");
    expect(order).toEqual(["module_reader", "confirm_core_health", "module_converter"]);
  });

  it("with a reader that fails to open shows the dialog and leaves the health unconfirmed", async () => {
    open.mockRejectedValue({ code: "module_ui_unavailable", message: "Модуль недоступен" });
    const { shell, fake, failures, readerArea, shortcutSlot } = setup({ module_reader: readerV1, module_converter: null });
    await shell.start();
    expect(failures).toEqual(["Модуль недоступен"]);
    expect(fake.commands()).not.toContain("confirm_core_health");
    expect(readerArea.children).toHaveLength(0);
    expect(shortcutSlot.children).toHaveLength(0);
  });

  it("opens the reader visible, tells it the page and keeps the converter reference", async () => {
    const panel = fakePanel(readerV1, "s1");
    open.mockResolvedValue(panel);
    const { shell, readerArea, shortcutSlot } = setup({ module_reader: readerV1, confirm_core_health: null, module_converter: readerV2 });
    await shell.start();
    expect(shell.state.readerReady).toBe(true);
    expect(shell.state.readerNavigates).toBe(true);
    expect(shell.state.tab).toBeNull();
    expect(panel.navigate).toHaveBeenCalledWith("home");
    expect(panel.checkClipboard).toHaveBeenCalled();
    expect(readerArea.firstElementChild?.className).toBe("core-reader-panel");
    expect((shortcutSlot.firstElementChild as HTMLElement).hidden).toBe(false);
    expect(shell.state.converterRef).toEqual(readerV2);
  });
});

describe("reader reload failures", () => {
  const cases: Array<{ name: string; failure: unknown; text: string }> = [
    { name: "native message", failure: { code: "module_open_failed", message: "Панель не открылась" }, text: "Панель не открылась" },
    { name: "empty message", failure: { code: "x", message: "" }, text: "Не удалось открыть модуль читалки" },
    { name: "plain text refusal", failure: "command not allowed", text: "Не удалось открыть модуль читалки" },
    { name: "runtime error carrying its code", failure: new ModuleError({ code: "module_ui_probe_timeout" }), text: "Не удалось открыть модуль читалки" },
  ];
  it.each(cases)("$name: the error line shows the right text when not interactive", async ({ failure, text }) => {
    open.mockRejectedValue(failure);
    const { shell, failures } = setup({ module_reader: readerV1, module_converter: null });
    await shell.start();
    open.mockRejectedValue(failure);
    expect(await shell.reloadReader(false)).toBe(false);
    expect(shell.state.error).toBe(text);
    expect(failures).toEqual([text]);
    expect(shell.state.readerLoading).toBe(false);
  });

  it("a failing reader command is reported by its message", async () => {
    const { shell, failures } = setup({
      module_reader: () => {
        throw { code: "module_runtime_unconfigured", message: "В этой сборке не настроен публичный корень доверия модулей" };
      },
      module_converter: null,
    });
    await shell.start();
    expect(failures).toEqual(["В этой сборке не настроен публичный корень доверия модулей"]);
  });
});

describe("reader replacement", () => {
  it("keeps the open panel when the same module is answered", async () => {
    open.mockResolvedValue(fakePanel(readerV1, "s1"));
    const { shell } = setup({ module_reader: readerV1, confirm_core_health: null, module_converter: null });
    await shell.start();
    expect(await shell.reloadReader(false)).toBe(true);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("opens a new version hidden beside the old one with its state, then disposes the old one", async () => {
    const old = fakePanel(readerV1, "s1", { query: "кот" });
    const fresh = fakePanel(readerV2, "s2");
    let reference = readerV1;
    open.mockResolvedValueOnce(old);
    const { shell, readerArea } = setup({ module_reader: () => reference, confirm_core_health: null, module_converter: null });
    await shell.start();
    reference = readerV2;
    open.mockImplementationOnce(async (candidate) => {
      expect(candidate.className).toBe("core-reader-candidate");
      expect(readerArea.children).toHaveLength(2);
      expect(old.dispose).not.toHaveBeenCalled();
      return fresh;
    });
    expect(await shell.reloadReader(false)).toBe(true);
    expect(open.mock.calls[1][2]).toEqual({ query: "кот" });
    expect(old.dispose).toHaveBeenCalledTimes(1);
    expect(fresh.navigate).toHaveBeenCalledWith("home");
  });

  it("closes the reader's session when no module offers a reader any more", async () => {
    const panel = fakePanel(readerV1, "s1");
    open.mockResolvedValue(panel);
    let reference: ModuleRef | null = readerV1;
    const { shell, fake } = setup({ module_reader: () => reference, confirm_core_health: null, module_converter: null, module_close: null });
    await shell.start();
    reference = null;
    expect(await shell.reloadReader(false)).toBe(true);
    expect(panel.dispose).toHaveBeenCalled();
    expect(fake.calls.at(-1)).toEqual({ command: "module_close", data: "s1" });
    expect(shell.state.readerReady).toBe(false);
  });

  it("runs reloads one after another, also after a failure", async () => {
    const events: string[] = [];
    let release: () => void = () => {};
    const { shell } = setup({
      module_reader: () => {
        events.push("reader");
        return events.length === 1 ? new Promise((_resolve, reject) => (release = () => reject({ message: "первая" }))) : null;
      },
      module_converter: null,
    });
    const started = shell.start();
    const second = shell.reloadReader(false);
    await vi.waitFor(() => expect(events).toEqual(["reader"]));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(events).toEqual(["reader"]);
    release();
    await started;
    expect(await second).toBe(true);
    expect(events).toEqual(["reader", "reader"]);
  });

  it("disposes a panel that finishes opening after the shell went away", async () => {
    const panel = fakePanel(readerV1, "s1");
    let finish: (value: PanelHandle) => void = () => {};
    open.mockReturnValue(new Promise((resolve) => (finish = resolve)) as never);
    const { shell, readerArea } = setup({ module_reader: readerV1, module_converter: null });
    const started = shell.start();
    await vi.waitFor(() => expect(open).toHaveBeenCalled());
    shell.stop();
    finish(panel);
    await started;
    expect(panel.dispose).toHaveBeenCalled();
    expect(readerArea.children).toHaveLength(0);
  });
});

describe("activation", () => {
  it("rolls the activation back and reopens the reader when the new one cannot open", async () => {
    const old = fakePanel(readerV1, "s1");
    let reference = readerV1;
    open.mockResolvedValueOnce(old);
    const { shell, fake } = setup({
      module_reader: () => reference,
      confirm_core_health: null,
      module_converter: null,
      rollback_module_activation: () => {
        reference = readerV1;
        return {};
      },
    });
    await shell.start();
    reference = readerV2;
    open.mockRejectedValueOnce({ message: "не открылась" });
    await expect(shell.activate("op-1")).rejects.toThrow("Новая панель не открылась; восстановлен предыдущий набор модулей");
    const rollback = fake.calls.find((call) => call.command === "rollback_module_activation");
    expect(rollback?.data).toBe("op-1");
    expect(shell.state.readerReady).toBe(true);
  });

  it("refreshes the converter and renews its panel after a good activation", async () => {
    open.mockResolvedValue(fakePanel(readerV1, "s1"));
    const { shell } = setup({ module_reader: readerV1, confirm_core_health: null, module_converter: readerV2 });
    await shell.start();
    await shell.activate("op-2");
    expect(shell.state.converterGeneration).toBe(1);
  });
});

describe("shell actions", () => {
  it("before a Core installation saves the reader's state and closes its session", async () => {
    const panel = fakePanel(readerV1, "s1", { query: "дом" });
    open.mockResolvedValue(panel);
    const { shell, fake } = setup({ module_reader: readerV1, confirm_core_health: null, module_converter: readerV2, module_save_state: null, module_close: null });
    await shell.start();
    shell.showPage("converter", false);
    await shell.beforeInstall();
    expect(fake.calls.slice(-2)).toEqual([
      { command: "module_save_state", data: { session: "s1", state: { query: "дом" } } },
      { command: "module_close", data: "s1" },
    ]);
    expect(shell.state.converterMounted).toBe(false);
    expect(shell.state.readerReady).toBe(false);
  });

  it("a failed donation puts its text into the error line", async () => {
    const { shell } = setup({ open_donation: () => Promise.reject("refused") });
    await shell.donate();
    expect(shell.state.error).toBe("Не удалось открыть ссылку");
  });

  it("a failed Core check is shown by its message and the channel is asked only when online", async () => {
    const { shell, fake } = setup({
      module_reader: null,
      confirm_core_health: null,
      module_converter: null,
      core_update_status: { version: "0.4.20", configured: true, online: true },
      check_core_update: () => {
        throw { code: "core_check_failed", message: "Истекло время проверки обновлений Основы" };
      },
    });
    await shell.start();
    await vi.waitFor(() => expect(shell.state.coreCheckError).toBe("Истекло время проверки обновлений Основы"));
    expect(fake.commands()).toContain("check_core_update");
  });
});
