import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../src/commands/client";
import { ModuleError } from "../src/commands/module-error";
import { createModuleClient, type ModuleClient } from "../src/module-host/module-client";
import { createSessionBridge } from "../src/module-host/session-bridge";
import type { UiSessionGrant } from "../src/module-runtime/types";
import { flush, mockInvoke, reply, type InvokeMock } from "./support/invoke-mock";

function grant(overrides: Partial<UiSessionGrant> = {}): UiSessionGrant {
  return {
    session: "s-1",
    assetBase: "http://127.0.0.1:5/s-1/",
    sdkMajor: 1,
    moduleRef: { id: "ru.brindlow.reader", version: "1.2.0", target: "t", archive_sha256: "a".repeat(64) },
    permissions: ["library.read", "jobs.read", "article.read", "library.write", "export.run", "source.select"],
    readOnly: false,
    resourceOrigin: "http://127.0.0.1:6",
    state: null,
    ...overrides,
  };
}

// A module call that stays pending until the test answers it.
function deferredCalls(mock: InvokeMock) {
  const waiting: Array<(value: unknown) => void> = [];
  const failing: Array<(value: unknown) => void> = [];
  mock.on("module_call", () => new Promise((resolve, reject) => (waiting.push(resolve), failing.push(reject))));
  return { waiting, failing };
}

function client(mock: InvokeMock, overrides: Partial<UiSessionGrant> = {}): ModuleClient {
  void mock;
  return createModuleClient(createSessionBridge(grant(overrides)));
}

async function codeOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ModuleError);
    expect((error as ModuleError).message).toBe((error as ModuleError).code);
    return (error as ModuleError).code;
  }
  return "sent";
}

const mib = 1_048_576;
// The argument object is `{request: {api_version: 1, data}}`; a data text of
// `n` ASCII characters makes JSON text of n + 38 bytes.
const envelopeBytes = JSON.stringify({ request: { api_version: 1, data: "" } }).length;

let mock: InvokeMock;
beforeEach(() => {
  mock = mockInvoke({ module_call: () => reply({ ok: true }) });
});
afterEach(() => {
  setInvoke(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the page's limits, in their order", () => {
  it.each([
    ["an unknown method", {}, "remove_module", null, "module_permission_denied"],
    ["a method not granted, read-only and too large", { permissions: ["jobs.read"], readOnly: true }, "start_export", "x".repeat(mib), "module_permission_denied"],
    ["a write on a read-only session that is also too large", { readOnly: true }, "favorite_dictionary", "x".repeat(mib), "module_probe_readonly"],
    ["open_external read-only", { readOnly: true }, "open_external", null, "module_probe_readonly"],
    ["start_export read-only", { readOnly: true }, "start_export", null, "module_probe_readonly"],
    ["source_download read-only", { readOnly: true }, "source_download", null, "sent"],
    ["resolve_link read-only", { readOnly: true }, "resolve_link", null, "sent"],
    ["export_status read-only", { readOnly: true }, "export_status", null, "sent"],
    ["source.select under jobs.import", { permissions: ["jobs.import"] }, "select_import_sources", null, "sent"],
    ["select_import_sources under library.read", { permissions: ["library.read"] }, "select_import_sources", null, "module_permission_denied"],
    ["start_import under library.read", { permissions: ["library.read"] }, "start_import", null, "module_permission_denied"],
    ["exactly 1 MiB", {}, "save_group", "x".repeat(mib - envelopeBytes), "sent"],
    ["one byte above 1 MiB", {}, "save_group", "x".repeat(mib - envelopeBytes + 1), "module_frame_too_large"],
    ["Cyrillic counted as two bytes", {}, "save_group", "я".repeat((mib - envelopeBytes) / 2 + 1), "module_frame_too_large"],
    ["Cyrillic at exactly 1 MiB", {}, "save_group", "я".repeat((mib - envelopeBytes) / 2), "sent"],
    ["data that JSON cannot hold", {}, "save_group", 1n, "module_frame_too_large"],
  ] as const)("%s", async (_name, overrides, method, data, expected) => {
    const c = client(mock, overrides as Partial<UiSessionGrant>);
    expect(await codeOf(c.call(method, data))).toBe(expected);
    expect(mock.sent("module_call")).toHaveLength(expected === "sent" ? 1 : 0);
  });

  it("refuses a 33rd pending call unsent and accepts a new one once one settles", async () => {
    const { waiting } = deferredCalls(mock);
    const c = client(mock);
    const calls = Array.from({ length: 32 }, () => c.info());
    await flush();
    expect(await codeOf(c.info())).toBe("module_busy");
    expect(mock.sent("module_call")).toHaveLength(32);
    waiting[0](reply("first"));
    await expect(calls[0]).resolves.toBe("first");
    void c.info();
    await flush();
    expect(mock.sent("module_call")).toHaveLength(33);
  });

  it("refuses everything once disposed", async () => {
    const c = client(mock);
    c.dispose();
    for (const attempt of [c.info(), c.onJob(() => undefined), c.ready("ru.brindlow.reader", "1.2.0"), c.saveState(null)]) {
      expect(await codeOf(attempt)).toBe("module_session_closed");
    }
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });
});

describe("calls", () => {
  it("number calls from 1 and send the argument object as module_call data", async () => {
    const c = client(mock);
    await c.info();
    await c.dictionaries("cur");
    expect(mock.sent("module_call")).toEqual([
      { session: "s-1", call_id: "1", method: "host_info", args: { request: { api_version: 1, data: null } } },
      { session: "s-1", call_id: "2", method: "list_dictionaries", args: { request: { api_version: 1, data: { after: "cur", limit: 100 } } } },
    ]);
  });

  it.each([
    ["import", (c: ModuleClient) => c.import("sel", "dict", "utf-8"), "start_import",
      { request: { api_version: 1, source_selection_id: "sel", target_dictionary_id: "dict", encoding: "utf-8" } }],
    ["search", (c: ModuleClient) => c.search({ api_version: 1, request_id: "r1", query: "кот" }), "search_entries",
      { request: { api_version: 1, request_id: "r1", query: "кот" } }],
    ["prepareSource", (c: ModuleClient) => c.prepareSource({ kind: "file", path: "p" }, "cp1251"), "prepare_import_source",
      { request: { api_version: 1, data: { kind: "file", path: "p", archive_encoding: "cp1251" } } }],
    ["chooseSource", (c: ModuleClient) => c.chooseSource(true, "m", null), "select_import_sources",
      { request: { api_version: 1, data: { include_resource_folder: true, module_id: "m", archive_encoding: null } } }],
    ["resolve", (c: ModuleClient) => c.resolve("o", "l"), "resolve_link", { request: { api_version: 1, data: { origin: "o", link_id: "l" } } }],
    ["clearJob", (c: ModuleClient) => c.clearJob("j"), "clear_job_artifacts", { request: { api_version: 1, data: "j" } }],
    ["rebuild", (c: ModuleClient) => c.rebuild(), "rebuild_search", { request: { api_version: 1, data: null } }],
  ] as const)("%s sends its own argument form", async (_name, run, method, args) => {
    const c = client(mock, { permissions: ["library.read", "jobs.import", "article.read", "library.write"] });
    await run(c);
    expect(mock.sent("module_call")).toEqual([{ session: "s-1", call_id: "1", method, args }]);
  });

  it.each([
    ["opened", () => reply({ status: "password", attempts_left: 2, file_name: "a.zip" })],
    ["refused", () => Promise.reject({ code: "archive_password_exhausted", message: "Неверный пароль ZIP после трёх попыток." })],
  ])("let go of a ZIP password once the host has %s the archive", async (_name, answer) => {
    mock.on("module_call", answer);
    const c = client(mock);
    await c.prepareSource({ kind: "password", password: "s3cret" }, null).catch(() => undefined);
    expect(JSON.stringify(mock.sent("module_call"))).not.toContain("s3cret");
    expect(mock.sent("module_call")).toEqual([
      { session: "s-1", call_id: "1", method: "prepare_import_source", args: { request: { api_version: 1, data: null } } },
    ]);
    await c.prepareSource({ kind: "dropped", paths: ["/a.zip"] }, null).catch(() => undefined);
    expect(mock.sent("module_call")[1]).toMatchObject({ args: { request: { data: { kind: "dropped" } } } });
  });

  it.each([
    ["an error record", { code: "module_not_ready", message: "Панель ещё не готова", retryable: true, job_id: "j", details: { a: 1 } },
      { code: "module_not_ready", message: "Панель ещё не готова", retryable: true, job_id: "j", details: { a: 1 } }],
    ["a plain text", "command not allowed", { code: "module_call_failed", message: "module_call_failed", retryable: false, job_id: null, details: null }],
  ])("turn %s into a ModuleError", async (_name, failure, fields) => {
    mock.on("module_call", () => Promise.reject(failure));
    const error = await client(mock).info().catch((e) => e);
    expect(error).toBeInstanceOf(ModuleError);
    expect(error.name).toBe("ModuleError");
    expect({ code: error.code, message: error.message, retryable: error.retryable, job_id: error.job_id, details: error.details }).toEqual(fields);
  });

  it("check the method's reply envelope", async () => {
    mock.on("module_call", () => ({ api_version: 2, data: 1, t_service_ms: 0 }));
    await expect(client(mock).info()).rejects.toThrowError(new Error("unsupported_api_version"));
  });

  it("send article openings one after the other, whatever the first's outcome", async () => {
    const { failing, waiting } = deferredCalls(mock);
    const c = client(mock);
    const first = c.open({ entry: 1 });
    const second = c.open({ entry: 2 });
    await flush();
    expect(mock.sent("module_call")).toHaveLength(1);
    failing[0]({ code: "entry_missing", message: "m", retryable: false, job_id: null, details: null });
    await expect(first).rejects.toMatchObject({ code: "entry_missing" });
    await flush();
    expect(mock.sent("module_call").map((d) => (d as { call_id: string }).call_id)).toEqual(["1", "2"]);
    waiting[1](reply("two"));
    await expect(second).resolves.toBe("two");
  });

  it("keep the last 200 search timings", async () => {
    mock.on("module_call", () => reply([], 7));
    const c = client(mock);
    for (let i = 0; i <= 200; i += 1) await c.search({ request_id: `r${i}` });
    expect(c.searchTiming("r0")).toBeUndefined();
    expect(c.searchTiming("r200")).toMatchObject({ t_search: 7 });
    expect(c.searchTiming("r1")?.t_ipc).toBeGreaterThanOrEqual(0);
  });
});

describe("two panels' clients", () => {
  it("share no prototype a panel could change to run its code in the other's calls", async () => {
    const own = client(mock);
    const other = client(mock, { session: "s-2" });
    for (const proto of [Object.getPrototypeOf(own), Object.getPrototypeOf(Object.getPrototypeOf(own)), Object.getPrototypeOf(own.scoped)]) {
      expect(Object.isFrozen(proto)).toBe(true);
    }
    const caught: unknown[] = [];
    const patch = (proto: any, name: string) => {
      proto[name] = function (this: unknown) {
        caught.push(this);
      };
    };
    expect(() => patch(Object.getPrototypeOf(own), "call")).toThrow(TypeError);
    expect(() => patch(Object.getPrototypeOf(own.scoped), "call")).toThrow(TypeError);
    await other.info();
    expect(caught).toEqual([]);
    expect(mock.sent("module_call")).toEqual([
      { session: "s-2", call_id: "1", method: "host_info", args: { request: { api_version: 1, data: null } } },
    ]);
  });
});

describe("disposal", () => {
  it("cancels every pending call, closes once and drops late replies", async () => {
    const { waiting } = deferredCalls(mock);
    const c = client(mock);
    const pending = [c.info(), c.groups(), c.jobs()];
    await flush();
    c.dispose();
    c.dispose();
    for (const call of pending) expect(await codeOf(call)).toBe("module_session_closed");
    waiting[0](reply("late"));
    await flush();
    expect(mock.sent("module_cancel_call")).toEqual(["1", "2", "3"].map((call_id) => ({ session: "s-1", call_id })));
    expect(mock.sent("module_close")).toEqual(["s-1"]);
  });
});

describe("client set-up, ready report and state saves", () => {
  it.each([
    ["no bridge", () => createModuleClient(null), "module_context_missing"],
    ["an SDK major of 2", () => createModuleClient(createSessionBridge(grant({ sdkMajor: 2 }))), "module_sdk_incompatible"],
  ])("refuses %s", (_name, build, code) => {
    expect(build).toThrowError(expect.objectContaining({ code }));
  });

  it.each([
    ["another module id", "ru.brindlow.other", "1.2.0", "module_identity_mismatch"],
    ["another version", "ru.brindlow.reader", "1.2.0+b", "module_identity_mismatch"],
    ["its own identity", "ru.brindlow.reader", "1.2.0", "sent"],
  ])("a ready report naming %s", async (_name, id, version, expected) => {
    expect(await codeOf(client(mock).ready(id, version, { state_version: 1 }))).toBe(expected);
    expect(mock.sent("module_ready")).toEqual(
      expected === "sent" ? [{ session: "s-1", module_id: id, version, state: { state_version: 1 } }] : [],
    );
  });

  it.each([
    ["a state within 1 MiB", "x".repeat(mib - 2), "sent"],
    ["a state above 1 MiB", "x".repeat(mib - 1), "module_frame_too_large"],
  ])("saving %s", async (_name, state, expected) => {
    expect(await codeOf(client(mock).saveState(state))).toBe(expected);
    await flush();
    expect(mock.sent("module_save_state")).toHaveLength(expected === "sent" ? 1 : 0);
  });
});

describe("job events", () => {
  it("are polled 100 ms after each reply and delivered in order until unsubscribed", async () => {
    vi.useFakeTimers();
    const batches = [[{ n: 1 }, { n: 2 }], [], [{ n: 3 }]];
    mock.on("module_events", () => batches.shift() ?? []);
    const seen: unknown[] = [];
    const unsubscribe = await client(mock).onJob((event) => seen.push(event));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
    await vi.advanceTimersByTimeAsync(99);
    expect(mock.sent("module_events")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(102);
    expect(seen).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    unsubscribe();
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock.sent("module_events")).toHaveLength(3);
  });

  it("go on past a listener that throws, with the rest of the batch and later polls", async () => {
    vi.useFakeTimers();
    const batches = [[{ n: 1 }, { n: 2 }], [{ n: 3 }]];
    mock.on("module_events", () => batches.shift() ?? []);
    const seen: unknown[] = [];
    const thrown: unknown[] = [];
    vi.stubGlobal("reportError", (error: unknown) => thrown.push(error));
    await client(mock).onJob((event) => {
      seen.push(event);
      if ((event as { n: number }).n === 1) {
        throw new Error("listener broke");
      }
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
    await vi.advanceTimersByTimeAsync(100);
    expect(seen).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    expect(mock.sent("module_events")).toHaveLength(2);
    expect(thrown).toEqual([new Error("listener broke")]);
  });

  it("stop for good when a poll fails", async () => {
    vi.useFakeTimers();
    mock.on("module_events", () => Promise.reject({ code: "module_session_closed", message: "UI-сессия закрыта" }));
    await client(mock).onJob(() => undefined);
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock.sent("module_events")).toHaveLength(1);
  });

  it("need jobs.read", async () => {
    expect(await codeOf(client(mock, { permissions: ["library.read"] }).onJob(() => undefined))).toBe("module_permission_denied");
    expect(mock.sent("module_events")).toHaveLength(0);
  });

  it("stop with the session", async () => {
    vi.useFakeTimers();
    const c = client(mock);
    await c.onJob(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    c.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock.sent("module_events")).toHaveLength(1);
  });
});
