import { describe, expect, it } from "vitest";
import { Host } from "../sdk/host";
import { Library } from "../reader/library";
import { FakeClient } from "./fake-client";

const item = { dictionary_id: "d1", dictionary_version: "v1", title: "Большой", status: "ready", headwords_ready: true, fulltext_ready: true, favorite: false };

function library() {
  const client = new FakeClient();
  client
    .on("list_dictionaries", () => ({ items: [item], next_cursor: null, groups: [] }))
    .on("list_groups", () => ({ items: [{ group_id: "g1", title: "Мои", dictionary_ids: ["d1"] }], next_cursor: null }))
    .on("dictionary_details", () => ({
      entries: 12,
      description: "Описание",
      diagnostics: { job_id: "j1", warnings: 1, omitted: 0, error: null, retryable: false },
    }))
    .on("job_diagnostics", () => ({ items: [{ code: "c", message: "m", source_name: null, source_line: null }], next_offset: null }));
  return { client, library: new Library(new Host(client)) };
}

describe("the library pages", () => {
  it("shows details and its import notes, renames, marks a favourite and removes", async () => {
    const { client, library: lib } = library();
    await lib.reload();
    await lib.select("d1");
    expect(client.callsOf("dictionary_details")).toEqual([{ id: "d1", version: "v1" }]);
    expect(lib.state.details?.entries).toBe(12);
    await lib.moreNotes();
    expect(client.callsOf("job_diagnostics")).toEqual([{ id: "j1", offset: 0 }]);
    expect(await lib.rename("d1", "Новый", "Текст")).toBe(true);
    expect(await lib.favorite("d1", true)).toBe(true);
    expect(await lib.remove("d1")).toBe(true);
    expect(client.callsOf("edit_dictionary")).toEqual([{ id: "d1", title: "Новый", description: "Текст" }]);
    expect(client.callsOf("favorite_dictionary")).toEqual([{ id: "d1", enabled: true }]);
    expect(client.callsOf("remove_dictionary")).toEqual(["d1"]);
    expect(lib.state.selected).toBeNull();
  });

  it("saves a new group under a fresh id with its title trimmed, edits and removes one", async () => {
    const { client, library: lib } = library();
    await lib.saveGroup({ group_id: null, title: "  Английские ", dictionary_ids: ["d1"] });
    await lib.saveGroup({ group_id: "g1", title: "Мои", dictionary_ids: [] });
    await lib.removeGroup("g1");
    const [created, edited] = client.callsOf("save_group") as Array<{ group_id: string; title: string; dictionary_ids: string[] }>;
    expect(created.title).toBe("Английские");
    expect(created.group_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(edited).toEqual({ group_id: "g1", title: "Мои", dictionary_ids: [] });
    expect(client.callsOf("remove_group")).toEqual(["g1"]);
  });

  it("keeps the host's refusal to show it", async () => {
    const { client, library: lib } = library();
    client.on("save_group", () => Promise.reject({ code: "invalid_group", message: "Не удалось выполнить операцию UI-модуля" }));
    expect(await lib.saveGroup({ group_id: null, title: "x", dictionary_ids: [] })).toBe(false);
    expect(lib.state.error).toMatchObject({ code: "invalid_group" });
  });
});
