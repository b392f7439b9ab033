// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { h, reactive } from "vue";
import { setInvoke } from "../src/commands/client";
import CoreUpdatePanel from "../src/core-update/CoreUpdatePanel.vue";
import { mockInvoke, type InvokeMock } from "./support/invoke-mock";
import { mountTree, settle, unmountAll } from "./support/mount";

const planReview = { token: "tok", plan: { previous_version: "1.0.0", next_version: "1.1.0", download_bytes: 10, module_set: { a: {}, b: {} } } };
const preparedUpdate = { id: "up-1", backup_id: "bk-1", backup_date: "d", plan: planReview.plan };
const offline = { version: "1.0.0", build_id: "b", configured: true, online: false, recovery: null };
const online = { ...offline, online: true };

let mock: InvokeMock;

function render(initial: Record<string, unknown>) {
  const props = reactive({ status: offline, updateVersion: undefined as string | null | undefined, checkError: "", ...initial });
  const locked: boolean[] = [];
  const versions: Array<string | null> = [];
  const hooks = { beforeInstall: vi.fn(async () => undefined), saveState: vi.fn(async () => undefined) };
  const root = mountTree(() =>
    h(CoreUpdatePanel, {
      ...props,
      ...hooks,
      onLocked: (value: boolean) => locked.push(value),
      onUpdateVersion: (value: string | null) => versions.push(value),
    }),
  );
  const button = (text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent?.includes(text));
  const click = async (text: string) => {
    button(text)!.click();
    await settle();
  };
  const buttons = () => [...root.querySelectorAll("button")].map((b) => b.textContent?.trim());
  return { root, props, locked, versions, hooks, button, click, buttons };
}

beforeEach(() => {
  mock = mockInvoke({ plan_core_update: () => planReview, prepare_core_update: () => preparedUpdate });
});
afterEach(() => {
  unmountAll();
  setInvoke(null);
  document.body.innerHTML = "";
});

describe("a build that updates from a chosen file", () => {
  it("plans, prepares with the page locked, installs after the hook, and after a failed install offers only a restart", async () => {
    mock.on("install_core_update", () => Promise.reject({ code: "core_install_failed", message: "Не удалось установить обновление Основы. Перезапустите Vorlane и повторите попытку." }));
    const panel = render({});
    await panel.click("Выбрать обновление Core…");
    expect(panel.root.textContent).toContain("1.0.0 → 1.1.0");
    expect(panel.root.textContent).toContain("Загрузка: 10 байт. Совместимых активных модулей: 2.");
    expect(panel.locked).toEqual([true, false]);
    await panel.click("Подготовить обновление и backup");
    expect(mock.sent("prepare_core_update")).toEqual(["tok"]);
    expect(panel.root.textContent).toContain("Резервная копия: bk-1. Запись приостановлена.");
    expect(panel.locked.at(-1)).toBe(true);
    await panel.click("Установить Core и перезапустить");
    expect(panel.hooks.beforeInstall).toHaveBeenCalledOnce();
    expect(mock.sent("install_core_update")).toEqual(["up-1"]);
    expect(panel.buttons()).toEqual(["Перезапустить Core"]);
    expect(panel.root.querySelector("[role=alert]")?.textContent).toBe("Не удалось установить обновление Основы. Перезапустите Vorlane и повторите попытку.");
    expect(panel.locked.at(-1)).toBe(true);
    await panel.click("Перезапустить Core");
    expect(mock.sent("restart_core")).toEqual([null]);
  });

  it("stays idle without an error when the descriptor dialog is cancelled", async () => {
    mock.on("plan_core_update", () => null);
    const panel = render({});
    await panel.click("Выбрать обновление Core…");
    expect(panel.buttons()).toEqual(["Выбрать обновление Core…"]);
    expect(panel.root.querySelector("[role=alert]")).toBeNull();
    expect(panel.locked).toEqual([true, false]);
  });

  it("keeps the plan and lets the user retry when preparing fails", async () => {
    mock.on("prepare_core_update", () => Promise.reject({ code: "core_plan_stale", message: "План Core больше недоступен" }));
    const panel = render({});
    await panel.click("Выбрать обновление Core…");
    await panel.click("Подготовить обновление и backup");
    expect(panel.buttons()).toEqual(["Подготовить обновление и backup", "Отмена"]);
    expect(panel.root.querySelector("[role=alert]")?.textContent).toBe("План Core больше недоступен");
    expect(panel.locked.at(-1)).toBe(false);
  });

  it("sends no install when the hook before it fails", async () => {
    const panel = render({});
    panel.hooks.beforeInstall.mockRejectedValueOnce(new Error(""));
    await panel.click("Выбрать обновление Core…");
    await panel.click("Подготовить обновление и backup");
    await panel.click("Установить Core и перезапустить");
    expect(mock.sent("install_core_update")).toEqual([]);
    expect(panel.root.querySelector("[role=alert]")?.textContent).toBe("Операция Core не завершилась");
    expect(panel.buttons()).toEqual(["Перезапустить Core"]);
  });

  it("cancels a prepared update and unlocks the page", async () => {
    const panel = render({});
    await panel.click("Выбрать обновление Core…");
    await panel.click("Подготовить обновление и backup");
    await panel.click("Отменить и продолжить работу");
    expect(mock.sent("cancel_core_update")).toEqual([null]);
    expect(panel.buttons()).toEqual(["Выбрать обновление Core…"]);
    expect(panel.locked.at(-1)).toBe(false);
  });

  it.each([
    ["the page is hidden", () => window.dispatchEvent(new Event("pagehide"))],
    ["the panel goes", () => unmountAll()],
  ])("drops a prepared update when %s", async (_name, leave) => {
    const panel = render({});
    await panel.click("Выбрать обновление Core…");
    await panel.click("Подготовить обновление и backup");
    leave();
    await settle();
    expect(mock.sent("cancel_core_update")).toEqual([null]);
  });
});

describe("what a build shows before any action", () => {
  it.each([
    ["an online build still checking", { status: online, updateVersion: undefined }, "Проверяется наличие обновлений Основы…", []],
    ["an online build with nothing offered", { status: online, updateVersion: null }, "", []],
    ["a build without update keys", { status: { ...offline, configured: false, online: false } }, "В этой сборке обновления Core не настроены.", []],
    ["a failed check", { status: online, updateVersion: null, checkError: "Не удалось проверить обновление Основы" }, "Не удалось проверить обновление Основы", []],
    ["an offered version", { status: online, updateVersion: "2.0.0" }, "1.0.0 (2.0.0)", ["Обновить до 2.0.0"]],
  ])("%s", (_name, props, text, buttons) => {
    const panel = render(props);
    expect(panel.root.textContent).toContain(text);
    expect(panel.buttons()).toEqual(buttons);
  });
});

describe("a build that updates from its channel", () => {
  it("sends one install for two quick clicks and passes a reply on as the offered version", async () => {
    let answer: (value: unknown) => void = () => undefined;
    mock.on("install_online_core_update", () => new Promise((resolve) => (answer = resolve)));
    const panel = render({ status: online, updateVersion: "2.0.0" });
    const button = panel.button("Обновить до 2.0.0")!;
    button.click();
    button.click();
    await settle();
    expect(panel.hooks.saveState).toHaveBeenCalledOnce();
    expect(mock.sent("install_online_core_update")).toEqual(["2.0.0"]);
    expect(panel.root.textContent).toContain("Обновление Основы…");
    answer(null);
    await settle();
    expect(panel.versions).toEqual([null]);
    expect(panel.locked).toEqual([true, false]);
  });

  it("locks the page for good after a failed profile close", async () => {
    mock.on("install_online_core_update", () => Promise.reject({ code: "core_profile_close_failed", message: "Профиль занят" }));
    const panel = render({ status: online, updateVersion: "2.0.0" });
    await panel.click("Обновить до 2.0.0");
    expect(panel.buttons()).toEqual(["Перезапустить Core"]);
    expect(panel.locked.at(-1)).toBe(true);
  });
});
