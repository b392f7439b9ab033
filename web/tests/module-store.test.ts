// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { setInvoke } from "../src/commands/client";
import { byteProgress } from "../src/module-manager/byte-progress";
import { useModuleStore } from "../src/module-manager/module-store";
import { operationLabel, otherChanges, planLines, type OperationStatus, type PlanReview } from "../src/module-manager/plan";
import { mockInvoke, type InvokeMock } from "./support/invoke-mock";

const ref = (id: string, version = "1.0.0", sha = "a") => ({ id, version, target: "t", archive_sha256: sha.repeat(64) });
const row = (id: string, active = true) => ({ module_ref: ref(id), active, blocked: null, update_available: false, update_version: null, removable: false });
const review = (token = "tok"): PlanReview => ({
  token,
  plan: { base_revision: 3, previous: {}, next: {}, download_bytes: 0, space: { total_bytes: 0 } },
  active_jobs: 0,
});
const status = (overrides: Partial<OperationStatus> = {}): OperationStatus => ({
  id: "op-1", done: false, waiting_jobs: false, progress: null, receipt: null, error: null, next: null, ...overrides,
});

let mock: InvokeMock;
let scope = effectScope();
beforeEach(() => {
  vi.useFakeTimers();
  mock = mockInvoke({
    list_modules: (data: any) => ({ items: data.include === "managed" && !data.module_id ? [row("a"), row("b")] : [], next_cursor: null, updates_available: true }),
    plan_module_update: () => review(),
    start_module_operation: () => "op-1",
  });
  scope = effectScope();
});
afterEach(() => {
  scope.stop();
  setInvoke(null);
  vi.useRealTimers();
});

function store(activate: (id: string) => Promise<unknown> = async () => undefined) {
  return scope.run(() => useModuleStore(activate))!;
}

describe("running an operation", () => {
  it("polls 100 ms after each reply, activates, reloads both lists and tells the user", async () => {
    const statuses = [status(), status({ waiting_jobs: true }), status({ done: true })];
    mock.on("get_module_operation", () => statuses.shift());
    const activate = vi.fn(async () => undefined);
    const s = store(activate);
    const applying = s.apply(false, review(), true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.busy.value).toBe(true);
    expect(mock.sent("get_module_operation")).toEqual(["op-1"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(s.operation.value?.waiting_jobs).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    await applying;
    expect(mock.sent("start_module_operation")).toEqual([{ token: "tok", after_jobs: false }]);
    expect(activate).toHaveBeenCalledWith("op-1");
    expect(s.notice.value).toBe("Операция завершена.");
    expect(mock.sent("list_modules")).toEqual([{ cursor: null, include: "catalog" }, { cursor: null, include: "managed" }]);
    expect(s.updatesAvailable.value).toBe(true);
    expect(s.busy.value).toBe(false);
  });

  it.each([
    ["a failed operation", () => status({ done: true, error: { message: "Пакет повреждён" } }), async () => undefined, "Пакет повреждён", false],
    ["a new reader that cannot open", () => status({ done: true }), async () => Promise.reject(new Error("Новая панель не открылась; восстановлен предыдущий набор модулей")), "Новая панель не открылась; восстановлен предыдущий набор модулей", true],
    ["a poll refused without a message", () => Promise.reject("denied"), async () => undefined, "Не удалось выполнить операцию модулей", false],
  ])("shows %s and reloads the list", async (_name, answer, activate, message, activated) => {
    mock.on("get_module_operation", answer);
    const spy = vi.fn(activate);
    const s = store(spy);
    await s.apply(false, review(), true);
    expect(s.error.value).toBe(message);
    expect(s.notice.value).toBe("");
    expect(spy.mock.calls.length > 0).toBe(activated);
    expect(mock.sent("list_modules")).toContainEqual({ cursor: null, include: "managed" });
  });

  it("sends the cancel for the shown operation and keeps polling", async () => {
    const statuses = [status(), status({ done: true, progress: { state: "cancelled", completed_bytes: 0, total_bytes: 0 }, error: { message: "Операция отменена" } })];
    mock.on("get_module_operation", () => statuses.shift());
    const s = store();
    const applying = s.apply(false, review(), true);
    await vi.advanceTimersByTimeAsync(0);
    await s.cancel();
    await vi.advanceTimersByTimeAsync(100);
    await applying;
    expect(mock.sent("cancel_module_operation")).toEqual(["op-1"]);
    expect(s.error.value).toBe("Операция отменена");
  });
});

describe("plans", () => {
  it("refuses a second plan while busy and discards the review it replaces", async () => {
    const s = store();
    await s.plan({ kind: "disable", module_id: "a", cascade: true });
    expect(s.review.value?.token).toBe("tok");
    const first = s.plan({ kind: "disable", module_id: "b", cascade: true });
    expect(await s.prepare({ kind: "disable", module_id: "c", cascade: true })).toBeNull();
    await first;
    expect(mock.sent("plan_module_update")).toEqual([
      { kind: "disable", module_id: "a", cascade: true },
      { kind: "discard", token: "tok" },
      { kind: "disable", module_id: "b", cascade: true },
    ]);
  });

  it("shows a resolver refusal by its message", async () => {
    mock.on("plan_module_update", () => Promise.reject({ code: "dependency_conflict", message: "Конфликт зависимостей" }));
    const s = store();
    await s.plan({ kind: "refresh", module_id: "a", version: "2.0.0" });
    expect([s.error.value, s.review.value, s.busy.value]).toEqual(["Конфликт зависимостей", null, false]);
  });
});

describe("the catalog check", () => {
  it("shares one check between the quiet one and a click; only the click speaks", async () => {
    let answer: (revision: number) => void = () => undefined;
    mock.on("check_module_updates", () => new Promise((resolve) => (answer = resolve)));
    const s = store();
    const addresses = { url: "https://x/Vorlane/modules/qa/catalog.json", signature_url: "https://x/Vorlane/modules/qa/catalog.json.sig" };
    const quiet = s.checkCatalog(addresses, true);
    const click = s.checkCatalog(addresses);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.busy.value).toBe(true);
    answer(42);
    await Promise.all([quiet, click]);
    expect(mock.sent("check_module_updates")).toEqual([addresses]);
    expect(s.notice.value).toBe("Проверен подписанный каталог 42.");
    expect(mock.sent("list_modules")).toEqual(expect.arrayContaining([{ cursor: null, include: "managed" }, { cursor: null, include: "catalog" }]));
  });

  it("keeps a quiet failure quiet and shows a click's", async () => {
    mock.on("check_module_updates", () => Promise.reject({ code: "module_runtime_unconfigured", message: "В этой сборке не настроен публичный корень доверия модулей" }));
    const s = store();
    const addresses = { url: "https://x/c", signature_url: "https://x/c.sig" };
    await s.checkCatalog(addresses, true);
    expect([s.error.value, s.notice.value]).toEqual(["", ""]);
    await s.checkCatalog(addresses);
    expect(s.error.value).toBe("В этой сборке не настроен публичный корень доверия модулей");
  });

  it("turns a catalog page with an error into that error", async () => {
    mock.on("list_modules", () => ({ items: [], next_cursor: null, catalog_error: { code: "x", message: "Каталог недоступен" } }));
    const s = store();
    await s.catalog.reset(true);
    expect(s.catalog.error.value).toBe("Каталог недоступен");
  });
});

describe("the list and the selection", () => {
  it("asks for a selected module that is not among the loaded rows", async () => {
    mock.on("list_modules", (data: any) => ({ items: data.module_id ? [row("z", false)] : [row("a")], next_cursor: null }));
    const s = store();
    s.selected.value = row("z");
    await s.load();
    expect(mock.sent("list_modules")).toEqual([{ cursor: null, include: "managed" }, { include: "managed", module_id: "z" }]);
    expect(s.selected.value?.active).toBe(false);
  });

  it("removes a module, clears the selection and says what stays", async () => {
    const s = store();
    s.selected.value = row("a");
    await s.remove(row("a"));
    expect(mock.sent("remove_module")).toEqual(["a"]);
    expect([s.selected.value, s.notice.value]).toEqual([null, "Исполняемые файлы модуля удалены. Словари сохранены."]);
  });

  it("shows a refused removal", async () => {
    mock.on("remove_module", () => Promise.reject({ code: "module_enabled", message: "Перед удалением отключите модуль" }));
    const s = store();
    await s.remove(row("a"));
    expect(s.error.value).toBe("Перед удалением отключите модуль");
  });
});

describe("plan reading", () => {
  const plan = {
    base_revision: 1, download_bytes: 0, space: { total_bytes: 0 },
    previous: { reader: ref("reader"), converter: ref("converter"), dsl: ref("dsl") },
    next: { reader: ref("reader", "1.1.0", "b"), dsl: ref("dsl"), mdx: ref("mdx") },
  };
  it.each([
    ["switching off", true, ["converter"]],
    ["switching on", false, ["mdx"]],
  ])("names the other modules %s changes", (_name, off, expected) => {
    expect(otherChanges(plan, "reader", off)).toEqual(expected);
  });

  it("lists the changed modules, previous ones first", () => {
    expect(planLines(plan)).toEqual([
      { id: "reader", from: "1.0.0", to: "1.1.0" },
      { id: "converter", from: "1.0.0", to: null },
      { id: "mdx", from: null, to: "1.0.0" },
    ]);
  });

  it.each([
    [status(), "Ожидает запуска"],
    [status({ waiting_jobs: true, progress: { state: "downloading", completed_bytes: 0, total_bytes: 1 } }), "Ожидание завершения задач"],
    [status({ progress: { state: "rolled_back", completed_bytes: 0, total_bytes: 0 } }), "Восстановлен прежний набор"],
    [status({ progress: { state: "unheard_of", completed_bytes: 0, total_bytes: 0 } }), null],
  ])("labels an operation state", (s, label) => {
    expect(operationLabel(s)).toBe(label);
  });

  it.each([
    [1_560_000, 3_000_000, "ru", { completed: "1,6", total: "3", unit: "МБ" }],
    [999_999, 999_999, "en", { completed: "1,000", total: "1,000", unit: "КБ" }],
    [500, 2_000, "en", { completed: "0.5", total: "2", unit: "КБ" }],
  ])("counts %i of %i bytes in %s", (completed, total, locale, expected) => {
    expect(byteProgress(completed, total, locale)).toEqual(expected);
  });
});
