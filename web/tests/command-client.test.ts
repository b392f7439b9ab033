import { afterEach, describe, expect, it } from "vitest";
import { checkReply, invokeCommand, setInvoke } from "../src/commands/client";
import { failureMessage } from "../src/commands/failure";
import { ModuleError } from "../src/commands/module-error";

afterEach(() => setInvoke(null));

describe("checkReply", () => {
  it.each([
    ["null", null, "unsupported_api_version"],
    ["a number", 1, "unsupported_api_version"],
    ["a text", "{}", "unsupported_api_version"],
    ["no api_version", { data: 1, t_service_ms: 0 }, "unsupported_api_version"],
    ["api_version 2", { api_version: 2, data: 1, t_service_ms: 0 }, "unsupported_api_version"],
    ["api_version as text", { api_version: "1", data: 1, t_service_ms: 0 }, "unsupported_api_version"],
    ["no data", { api_version: 1, t_service_ms: 0 }, "invalid_api_reply"],
    ["no t_service_ms", { api_version: 1, data: 1 }, "invalid_api_reply"],
    ["t_service_ms as text", { api_version: 1, data: 1, t_service_ms: "0" }, "invalid_api_reply"],
    ["t_service_ms null", { api_version: 1, data: 1, t_service_ms: null }, "invalid_api_reply"],
  ])("refuses %s", (_name, value, message) => {
    expect(() => checkReply(value)).toThrowError(new Error(message));
  });

  it("accepts null data and returns the same envelope", () => {
    const reply = { api_version: 1, data: null, t_service_ms: 0 };
    expect(checkReply(reply)).toBe(reply);
  });
});

describe("invokeCommand", () => {
  it("wraps the data in the request envelope, null when none is given", async () => {
    const calls: [string, unknown][] = [];
    setInvoke(async (command, args) => {
      calls.push([command, args]);
      return { api_version: 1, data: { ok: true }, t_service_ms: 3 };
    });
    await expect(invokeCommand("working_folder")).resolves.toEqual({ ok: true });
    await invokeCommand("module_close", "session-1");
    expect(calls).toEqual([
      ["working_folder", { request: { api_version: 1, data: null } }],
      ["module_close", { request: { api_version: 1, data: "session-1" } }],
    ]);
  });

  it("resolves with null for a null reply data", async () => {
    setInvoke(async () => ({ api_version: 1, data: null, t_service_ms: 0 }));
    await expect(invokeCommand("choose_working_folder")).resolves.toBeNull();
  });

  it.each([
    [
      "an error record",
      {
        code: "core_profile_closed",
        message: "Служба профиля закрыта для обновления Core",
        retryable: false,
        job_id: null,
        details: null,
      },
    ],
    ["plain text", "command cleanup not allowed"],
  ])("passes %s on unchanged", async (_name, failure) => {
    setInvoke(() => Promise.reject(failure));
    const caught = await invokeCommand("cleanup").catch((error: unknown) => error);
    expect(caught).toStrictEqual(failure);
  });

  it("rejects a malformed reply with the check's message", async () => {
    setInvoke(async () => ({ api_version: 2, data: null, t_service_ms: 0 }));
    await expect(invokeCommand("cleanup_size")).rejects.toThrowError("unsupported_api_version");
  });
});

describe("failureMessage", () => {
  it.each([
    ["an error record", { code: "x", message: "Дождитесь завершения экспорта" }, "Дождитесь завершения экспорта"],
    ["a reply check error", new Error("invalid_api_reply"), "invalid_api_reply"],
    ["plain text", "denied", "Не удалось удалить временные файлы"],
    ["an empty message", { code: "x", message: "" }, "Не удалось удалить временные файлы"],
    ["null", null, "Не удалось удалить временные файлы"],
  ])("shows %s", (_name, failure, shown) => {
    expect(failureMessage(failure, "Не удалось удалить временные файлы")).toBe(shown);
  });
});

describe("ModuleError", () => {
  it("fills the members a failure leaves out", () => {
    const error = new ModuleError({ code: "module_call_limit" });
    expect(error).toBeInstanceOf(Error);
    expect({ ...fields(error), name: error.name }).toEqual({
      name: "ModuleError",
      code: "module_call_limit",
      message: "module_call_limit",
      retryable: false,
      details: null,
      job_id: null,
    });
  });

  it.each([
    [
      "an error record keeps all five members",
      { code: "job_busy", message: "Фоновая задача ещё выполняется", retryable: true, job_id: "j-1", details: { n: 1 } },
      { code: "job_busy", message: "Фоновая задача ещё выполняется", retryable: true, job_id: "j-1", details: { n: 1 } },
    ],
    [
      "plain text becomes module_call_failed",
      "not allowed on this window",
      { code: "module_call_failed", message: "module_call_failed", retryable: false, job_id: null, details: null },
    ],
    [
      "a reply check error becomes module_call_failed",
      new Error("invalid_api_reply"),
      { code: "module_call_failed", message: "module_call_failed", retryable: false, job_id: null, details: null },
    ],
  ])("from %s", (_name, failure, expected) => {
    expect(fields(ModuleError.fromFailure(failure))).toEqual(expected);
  });
});

function fields(error: ModuleError) {
  const { code, message, retryable, details, job_id } = error;
  return { code, message, retryable, details, job_id };
}
