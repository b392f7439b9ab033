import { afterEach, describe, expect, it } from "vitest";
import { Reader } from "../reader/reader";
import { Converter } from "../converter/converter";
import { FakeClient, settle } from "./fake-client";

const staged = (format: "dsl" | "mdx" = "dsl") => ({
  selection_id: "sel-1",
  file_names: ["dict.dsl"],
  module_id: "ru.brindlow.import.dsl",
  format,
  display_path: "/home/a/dict.zip › dict.dsl",
});

function job(stage: string, extra: Record<string, unknown> = {}) {
  return {
    job_id: "job-1",
    kind: "import",
    stage,
    completed: 0,
    total: null,
    unit: "entries",
    dictionary_id: "d1",
    cancel_requested: false,
    diagnostics: [],
    diagnostic_count: 0,
    error: null,
    ...extra,
  };
}

let reader: Reader | null = null;
afterEach(() => {
  reader?.dispose();
  reader = null;
});

describe("imports in the reader", () => {
  it("asks for the ZIP password, then for one dictionary, then imports it", async () => {
    const client = new FakeClient();
    const answers = [
      { status: "password", attempts_left: 3, file_name: "dict.zip" },
      { status: "password", attempts_left: 2, file_name: "dict.zip" },
      { status: "archive_dictionaries", items: [{ id: 0, name: "a.dsl" }, { id: 1, name: "b.dsl" }] },
      staged(),
    ];
    client.on("prepare_import_source", () => answers.shift());
    client.on("start_import", () => "job-1").on("get_job", () => job("queued"));
    reader = new Reader(client, false, null);
    await reader.importDropped(["/home/a/dict.zip"]);
    expect(reader.staging.state).toMatchObject({ phase: "password", attemptsLeft: 3, archiveName: "dict.zip" });
    await reader.answerPassword("wrong");
    expect(reader.staging.state.attemptsLeft).toBe(2);
    await reader.answerPassword("right");
    expect(reader.staging.state.phase).toBe("archive");
    expect(reader.staging.state.choices.map((item) => item.name)).toEqual(["a.dsl", "b.dsl"]);
    await reader.pickArchiveEntry(1);
    expect(client.callsOf("prepare_import_source")).toEqual([
      { kind: "dropped", paths: ["/home/a/dict.zip"], archive_encoding: "auto" },
      { kind: "password", password: "wrong", archive_encoding: null },
      { kind: "password", password: "right", archive_encoding: null },
      { kind: "archive_choice", id: 1, archive_encoding: null },
    ]);
    expect(client.callsOf("start_import")).toEqual([
      { api_version: 1, source_selection_id: "sel-1", target_dictionary_id: null, encoding: "auto" },
    ]);
    expect(reader.staging.state.phase).toBe("idle");
    expect(reader.job.state.id).toBe("job-1");
  });

  it("lets go of a ZIP password once the host has opened or refused the archive", async () => {
    const client = new FakeClient();
    const answers: Array<() => unknown> = [
      () => ({ status: "password", attempts_left: 3, file_name: "dict.zip" }),
      () => ({ status: "password", attempts_left: 2, file_name: "dict.zip" }),
      () => staged(),
      () => ({ status: "password", attempts_left: 3, file_name: "dict.zip" }),
      () => Promise.reject({ code: "archive_password_exhausted", message: "Неверный пароль ZIP после трёх попыток." }),
    ];
    client.on("prepare_import_source", () => answers.shift()?.());
    client.on("start_import", () => "job-1").on("get_job", () => job("queued"));
    reader = new Reader(client, false, null);
    await reader.importDropped(["/home/a/dict.zip"]);
    await reader.answerPassword("first-wrong");
    await reader.answerPassword("then-right");
    await reader.importDropped(["/home/a/dict.zip"]);
    await reader.answerPassword("refused-for-good");
    expect(reader.staging.state.phase).toBe("failed");
    expect(client.callsOf("prepare_import_source").map((data) => (data as { password?: string }).password)).toEqual(
      [undefined, "first-wrong", "then-right", undefined, "refused-for-good"],
    );
    const kept = JSON.stringify(client.frames);
    for (const password of ["first-wrong", "then-right", "refused-for-good"]) expect(kept).not.toContain(password);
  });

  it("follows the job's events, reloads the library once it is usable, cancels and retries", async () => {
    const client = new FakeClient();
    client.on("prepare_import_source", () => staged());
    client.on("start_import", () => "job-1").on("get_job", () => job("building_package"));
    client.on("cancel_job", () => job("cancelled")).on("retry_job", () => "job-1");
    client.on("job_diagnostics", () => ({ items: [{ code: "c", message: "плохой тег", source_name: "a.dsl", source_line: 4 }], next_offset: null }));
    reader = new Reader(client, false, null);
    await reader.importDropped(["/home/a/dict.dsl"]);
    await settle();
    client.emitJob({ job_id: "job-1", sequence: 3, stage: "indexing_headwords", completed: 40, total: 100, unit: "entries", diagnostic: null, error: null });
    client.emitJob({ job_id: "other", sequence: 1, stage: "failed", completed: 0, total: null, unit: "entries", diagnostic: null, error: null });
    expect(reader.job.state).toMatchObject({ stage: "indexing_headwords", completed: 40, total: 100 });
    const before = client.callsOf("list_dictionaries").length;
    client.emitJob({ job_id: "job-1", sequence: 4, stage: "active_fts_pending", completed: 100, total: 100, unit: "entries", diagnostic: null, error: null });
    await settle();
    expect(client.callsOf("list_dictionaries").length).toBe(before + 1);
    await reader.job.cancel();
    expect(client.callsOf("cancel_job")).toEqual(["job-1"]);
    expect(reader.job.state.stage).toBe("cancelled");
    await reader.job.retry();
    expect(client.callsOf("retry_job")).toEqual(["job-1"]);
    await reader.job.moreDiagnostics();
    expect(client.callsOf("job_diagnostics")).toEqual([{ id: "job-1", offset: 0 }]);
    expect(reader.job.state.diagnostics[0].message).toBe("плохой тег");
  });

  it("offers the clipboard and stages the offered candidate", async () => {
    const client = new FakeClient();
    client.on("clipboard_import_candidate", () => ({ id: "ab12", file_name: "dict.dsl", count: 1 }));
    client.on("prepare_import_source", () => staged()).on("start_import", () => "job-1");
    reader = new Reader(client, false, null);
    reader.checkClipboard();
    await settle();
    expect(reader.staging.state.offer).toEqual({ id: "ab12", file_name: "dict.dsl", count: 1 });
    await reader.acceptOffer();
    expect(client.callsOf("prepare_import_source")).toEqual([{ kind: "clipboard", candidate_id: "ab12", archive_encoding: "auto" }]);
    expect(client.callsOf("start_import")).toHaveLength(1);
  });

  it("leaves things as they were when the dialog is cancelled and shows a staging failure", async () => {
    const client = new FakeClient();
    client.on("select_import_sources", () => null);
    reader = new Reader(client, false, null);
    await reader.chooseFiles();
    expect(reader.staging.state.phase).toBe("idle");
    expect(client.callsOf("select_import_sources")).toEqual([
      { module_id: null, archive_encoding: "auto", include_resource_folder: true },
    ]);
    client.on("prepare_import_source", () => Promise.reject({ code: "archive_password_exhausted", message: "Неверный пароль ZIP после трёх попыток." }));
    await reader.importDropped(["/a.zip"]);
    expect(reader.staging.state.phase).toBe("failed");
    expect(client.callsOf("start_import")).toEqual([]);
  });
});

describe("the converter", () => {
  const capabilities = { mdict: true, dsl_output: true, dsl: "ru.brindlow.import.dsl", mdx: "ru.brindlow.import.mdx", folder: "/home/a" };

  it("converts staged DSL sources to MDX with the chosen encoding, folder and name", async () => {
    const client = new FakeClient();
    const snapshots = [
      { id: "e1", phase: "exporting", file_name: "dictionary.mdx", percent: 10, result: null, error: null, can_retry: false },
      { id: "e1", phase: "ready", file_name: "dictionary.mdx", percent: 100, result: "/out/Словарь", error: null, can_retry: false },
    ];
    client.on("export_capabilities", () => capabilities).on("export_status", () => snapshots.shift() ?? null);
    client.on("select_import_sources", () => staged("dsl")).on("choose_export_folder", () => "/out");
    client.on("start_export", () => ({ id: "e1", phase: "preparing", file_name: "dictionary.mdx", percent: 0, result: null, error: null, can_retry: false }));
    const converter = new Converter(client, false);
    await converter.start();
    await converter.choose();
    expect(client.callsOf("select_import_sources")).toEqual([
      { module_id: "ru.brindlow.import.dsl", archive_encoding: "auto", include_resource_folder: true },
    ]);
    await converter.chooseFolder();
    expect(converter.ui.folder).toBe("/out");
    converter.ui.encoding = "windows-1251";
    converter.ui.name = " Словарь ";
    expect(await converter.convert()).toBe(true);
    expect(client.callsOf("start_export")).toEqual([
      { source: "dsl", selection_id: "sel-1", encoding: { manual: "windows-1251" }, name: "Словарь" },
    ]);
    expect(converter.staging.state.staged).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(converter.exports.state.snapshot?.result).toBe("/out/Словарь");
    expect(converter.exports.running).toBe(false);
    converter.dispose();
  });

  it("keeps a staged source when the kind is switched to the source's own, and gives back one that does not fit", async () => {
    const client = new FakeClient();
    client.on("export_capabilities", () => capabilities).on("export_status", () => null);
    client.on("clipboard_import_candidate", () => ({ id: "c1", file_name: "dict.mdx", count: 1 }));
    client.on("prepare_import_source", () => staged("mdx"));
    client.on("start_export", () => ({ id: "e4", phase: "ready", file_name: "dictionary.dsl", percent: 100, result: "/home/a/dict", error: null, can_retry: false }));
    const converter = new Converter(client, false);
    await converter.start();
    converter.checkClipboard();
    await settle();
    await converter.staging.acceptOffer();
    expect(converter.staging.state.staged?.format).toBe("mdx");
    converter.setKind("mdx");
    await settle();
    expect(converter.staging.state.staged?.selection_id).toBe("sel-1");
    expect(client.callsOf("discard_import_source")).toEqual([]);
    expect(await converter.convert()).toBe(true);
    expect(client.callsOf("start_export")).toEqual([{ source: "mdx", selection_id: "sel-1", encoding: "auto" }]);
    converter.checkClipboard();
    await settle();
    await converter.staging.acceptOffer();
    converter.setKind("dsl");
    await settle();
    expect(converter.staging.state.staged).toBeNull();
    expect(client.callsOf("discard_import_source")).toEqual(["sel-1"]);
    converter.dispose();
  });

  it("cancels and retries a conversion, and a read-only converter writes nothing", async () => {
    const client = new FakeClient();
    const running = { id: "e2", phase: "exporting", file_name: "dictionary.dsl", percent: 5, result: null, error: null, can_retry: false };
    client.on("export_capabilities", () => capabilities).on("export_status", () => running);
    client.on("retry_export", () => ({ ...running, id: "e3" }));
    const converter = new Converter(client, false);
    await converter.start();
    await converter.exports.cancel();
    expect(client.callsOf("cancel_export")).toEqual(["e2"]);
    await converter.retry();
    expect(client.callsOf("retry_export")).toEqual([null]);
    converter.dispose();

    const quiet = new FakeClient();
    quiet.on("export_capabilities", () => capabilities).on("clipboard_import_candidate", () => ({ id: "x", file_name: "a.mdx", count: 1 }));
    const probe = new Converter(quiet, true);
    await probe.start();
    probe.checkClipboard();
    probe.drag({ type: "drop", paths: ["/a.mdx"] });
    await probe.choose();
    expect(await probe.convert()).toBe(false);
    await settle();
    expect(quiet.methods()).toEqual(["export_capabilities", "export_status"]);
    probe.dispose();
  });
});
