import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { createModuleClient } from "../../../web/src/module-host/module-client";
import type { SessionBridge } from "../../../web/src/module-host/session-bridge";
import { Converter } from "../converter/converter";
import { Reader } from "../reader/reader";
import type { PanelClient } from "../sdk/client";
import { article, entry, grant, hit, installRuntime, page, settle } from "./fake-client";

function manifest(panel: string): { module_id: string; permissions: string[] } {
  return JSON.parse(readFileSync(resolve(import.meta.dirname, "..", panel, "module.json.in"), "utf8"));
}

type Answer = (args: { request: { data?: unknown } & Record<string, unknown> }) => unknown;

// The page's own module client over a bridge that answers like the host:
// what a panel sends is checked against its manifest's permissions and the
// envelopes are the real ones.
function realClient(panel: string, answers: Record<string, Answer>) {
  const sent: Array<{ method: string; args: unknown }> = [];
  const base = grant(false);
  const { module_id, permissions } = manifest(panel);
  const bridge: SessionBridge = {
    context: { ...base, moduleRef: { ...base.moduleRef, id: module_id }, permissions },
    invoke: async (method, args) => {
      sent.push({ method, args });
      const answer = answers[method];
      const data = answer ? answer(args as Parameters<Answer>[0]) : null;
      return { api_version: 1, data, t_service_ms: 0 };
    },
    close: async () => undefined,
    cancel: () => undefined,
    ready: async () => undefined,
    state: () => undefined,
    onJob: () => () => undefined,
  };
  return { client: createModuleClient(bridge) as unknown as PanelClient, sent };
}

const staged = { selection_id: "s1", file_names: ["a.dsl"], module_id: "ru.brindlow.import.dsl", format: "dsl", display_path: "/a.dsl" };
const snapshot = { id: "e1", phase: "ready", file_name: "dictionary.mdx", percent: 100, result: "/out/a", error: null, can_retry: false };

describe("the panels over the page's module client", () => {
  it("the reader's work needs only the permissions its manifest asks for, in the host's envelopes", async () => {
    installRuntime();
    const { client, sent } = realClient("reader", {
      search_entries: (args) => page(String(args.request.request_id), [hit("1", "кот")]),
      open_entry: () => article("1"),
      resolve_link: () => ({ status: "external", url: "https://example.org/" }),
      list_dictionaries: () => ({ items: [{ dictionary_id: "d1", dictionary_version: "v1", title: "Т", status: "ready", headwords_ready: true, fulltext_ready: true, favorite: false }], next_cursor: null, groups: [] }),
      list_groups: () => ({ items: [], next_cursor: null }),
      prepare_import_source: () => staged,
      start_import: () => "job-1",
      start_export: () => snapshot,
    });
    const reader = new Reader(client, false, null);
    const box = document.createElement("div");
    reader.article.attach(box);
    await reader.start();
    await reader.type("кот");
    await reader.openSelected();
    await reader.article.follow("l1");
    await reader.library.favorite("d1", true);
    await reader.library.saveGroup({ group_id: null, title: "Г", dictionary_ids: ["d1"] });
    await reader.importDropped(["/a.dsl"]);
    await reader.exportDictionary("d1", "dsl");
    await settle();
    expect([reader.search.state.error, reader.article.state.error, reader.library.state.error, reader.job.state.startError, reader.exports.state.error]).toEqual([null, null, null, null, null]);
    const methods = sent.map((item) => item.method);
    expect(methods).toEqual(expect.arrayContaining(["search_entries", "open_entry", "resolve_link", "open_external", "favorite_dictionary", "save_group", "prepare_import_source", "start_import", "start_export"]));
    const search = sent.find((item) => item.method === "search_entries")?.args as { request: Record<string, unknown> };
    expect(search.request).toMatchObject({ api_version: 1, query: "кот", mode: "combined", scope: { type: "all" }, cursor: null });
    expect(sent.find((item) => item.method === "start_import")?.args).toEqual({
      request: { api_version: 1, source_selection_id: "s1", target_dictionary_id: null, encoding: "auto" },
    });
    expect(sent.find((item) => item.method === "open_external")?.args).toEqual({ request: { api_version: 1, data: { origin: entry("1"), link_id: "l1" } } });
    reader.dispose();
  });

  it("the converter's work needs only the permissions its manifest asks for", async () => {
    const { client, sent } = realClient("converter", {
      export_capabilities: () => ({ mdict: true, dsl_output: true, dsl: "ru.brindlow.import.dsl", mdx: "ru.brindlow.import.mdx", folder: "/f" }),
      select_import_sources: () => staged,
      clipboard_import_candidate: () => ({ id: "c", file_name: "a.dsl", count: 1 }),
      choose_export_folder: () => "/out",
      start_export: () => snapshot,
    });
    const converter = new Converter(client, false);
    await converter.start();
    converter.checkClipboard();
    await settle();
    await converter.choose();
    await converter.chooseFolder();
    expect(await converter.convert()).toBe(true);
    await converter.retry();
    expect(converter.ui.error).toBeNull();
    expect(sent.map((item) => item.method)).toEqual([
      "export_capabilities",
      "export_status",
      "clipboard_import_candidate",
      "select_import_sources",
      "choose_export_folder",
      "start_export",
      "retry_export",
    ]);
    expect(sent.find((item) => item.method === "start_export")?.args).toEqual({
      request: { api_version: 1, data: { source: "dsl", selection_id: "s1", encoding: "auto" } },
    });
    converter.dispose();
  });
});
