// @vitest-environment happy-dom
import PrimeVue from "primevue/config";
import ConfirmationService from "primevue/confirmationservice";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { h, reactive } from "vue";
import { setInvoke } from "../src/commands/client";
import ModuleManager from "../src/module-manager/ModuleManager.vue";
import { mockInvoke, type InvokeMock } from "./support/invoke-mock";
import { mountTree, settle, unmountAll } from "./support/mount";

const ref = (id: string, sha = "a") => ({ id, version: "1.0.0", target: "t", archive_sha256: sha.repeat(64) });
const row = (id: string, active = true) => ({ module_ref: ref(id), active, blocked: null, update_available: false, update_version: null, removable: false });
const reader = row("ru.brindlow.reader");
const converter = row("ru.brindlow.converter");

let mock: InvokeMock;
async function render(activate = vi.fn(async () => undefined), props = reactive({ showDetails: true })) {
  const root = mountTree(
    () => h(ModuleManager, { activate, showDetails: props.showDetails, onSelect: () => undefined }),
    (app) => app.use(PrimeVue, { unstyled: true }).use(ConfirmationService),
  );
  await settle();
  return root;
}

function rowButton(root: Element, title: string): HTMLButtonElement {
  return [...root.querySelectorAll<HTMLButtonElement>(".core-module-list button")].find((b) => b.title.startsWith(title))!;
}

function switchInput(root: Element): HTMLInputElement {
  return root.querySelector(".core-module-details input[type=checkbox]") as HTMLInputElement;
}

beforeEach(() => {
  mock = mockInvoke({
    list_modules: () => ({ items: [reader, converter], next_cursor: null, updates_available: false }),
    start_module_operation: () => "op-1",
    get_module_operation: () => ({ id: "op-1", done: true, waiting_jobs: false, progress: null, receipt: {}, error: null, next: {} }),
  });
});
afterEach(() => {
  unmountAll();
  setInvoke(null);
  document.body.innerHTML = "";
});

describe("switching a module", () => {
  it("asks before also switching off the modules that depend on it, and applies on accept", async () => {
    mock.on("plan_module_update", () => ({
      token: "t1",
      plan: { base_revision: 1, previous: { [reader.module_ref.id]: reader.module_ref, [converter.module_ref.id]: converter.module_ref }, next: {}, download_bytes: 0, space: { total_bytes: 0 } },
      active_jobs: 0,
    }));
    const root = await render();
    rowButton(root, "Читалка").click();
    await settle();
    const input = switchInput(root);
    input.click();
    await settle();
    expect(input.checked).toBe(true);
    expect(mock.sent("plan_module_update")).toEqual([{ kind: "disable", module_id: "ru.brindlow.reader", cascade: true }]);
    expect(document.body.textContent).toContain("Также отключить модули: Конвертер?");
    expect(input.getAttribute("aria-expanded")).toBe("true");
    expect(input.getAttribute("aria-controls")).toBe("core-module-confirm");
    const accept = [...document.querySelectorAll<HTMLButtonElement>("#core-module-confirm button")].find((b) => b.textContent?.includes("Отключить"))!;
    accept.click();
    await settle();
    expect(mock.sent("start_module_operation")).toEqual([{ token: "t1", after_jobs: false }]);
    expect(input.hasAttribute("aria-expanded")).toBe(false);
  });

  it("applies at once when no other module changes, without the completion notice", async () => {
    mock.on("plan_module_update", () => ({
      token: "t2",
      plan: { base_revision: 1, previous: { [converter.module_ref.id]: converter.module_ref }, next: {}, download_bytes: 0, space: { total_bytes: 0 } },
      active_jobs: 0,
    }));
    const root = await render();
    rowButton(root, "Конвертер").click();
    await settle();
    switchInput(root).click();
    await settle();
    expect(mock.sent("start_module_operation")).toEqual([{ token: "t2", after_jobs: false }]);
    expect(root.textContent).not.toContain("Операция завершена.");
    expect(document.querySelector("#core-module-confirm")).toBeNull();
  });

  it("drops a plan that arrives after the details were hidden", async () => {
    let answer: (value: unknown) => void = () => undefined;
    mock.on("plan_module_update", (data: any) => (data.kind === "discard" ? null : new Promise((resolve) => (answer = resolve))));
    const props = reactive({ showDetails: true });
    const root = await render(undefined, props);
    rowButton(root, "Конвертер").click();
    await settle();
    switchInput(root).click();
    await settle();
    props.showDetails = false;
    answer({ token: "t3", plan: { base_revision: 1, previous: {}, next: {}, download_bytes: 0, space: { total_bytes: 0 } }, active_jobs: 0 });
    await settle();
    expect(mock.sent("plan_module_update")).toContainEqual({ kind: "discard", token: "t3" });
    expect(mock.sent("start_module_operation")).toEqual([]);
  });
});

describe("removing a module", () => {
  it("asks at the button, removes on accept and says what stays", async () => {
    mock.on("list_modules", () => ({ items: [{ ...row("x.extra", false), removable: true }], next_cursor: null }));
    const root = await render();
    rowButton(root, "x.extra").click();
    await settle();
    (root.querySelector(".core-module-remove") as HTMLButtonElement).click();
    await settle();
    expect(document.querySelector("#core-module-confirm")?.textContent).toContain(
      "Удалить все сохранённые исполняемые версии x.extra? Словари и пользовательские данные сохранятся.",
    );
    const accept = [...document.querySelectorAll<HTMLButtonElement>("#core-module-confirm button")].find((b) => b.textContent?.trim() === "Удалить")!;
    accept.click();
    await settle();
    expect(mock.sent("remove_module")).toEqual(["x.extra"]);
    expect(root.querySelector("[role=status]")?.textContent).toBe("Исполняемые файлы модуля удалены. Словари сохранены.");
    expect(root.querySelector(".core-module-details")).toBeNull();
  });
});

describe("a build without module services", () => {
  it("shows the host's message in place of the list", async () => {
    mock.on("list_modules", () => Promise.reject({ code: "module_runtime_unconfigured", message: "В этой сборке не настроен публичный корень доверия модулей", retryable: false, job_id: null, details: null }));
    const root = await render();
    expect(root.querySelector(".core-module-picker [role=alert]")?.textContent).toBe("В этой сборке не настроен публичный корень доверия модулей");
    expect(mock.sent("check_module_updates")).toEqual([]);
  });
});
