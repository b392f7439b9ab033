import { describe, expect, it } from "vitest";
import { Host } from "../sdk/host";
import { SearchSession } from "../sdk/search";
import { deferred, FakeClient, hit, page, settle } from "./fake-client";

type Request = { request_id: string; query: string; cursor: string | null; mode: string; scope: unknown };

function searchClient() {
  const client = new FakeClient();
  const replies: Array<{ request: Request; reply: ReturnType<typeof deferred<unknown>> }> = [];
  client.on("search_entries", (data) => {
    const reply = deferred<unknown>();
    replies.push({ request: data as Request, reply });
    return reply.promise;
  });
  return { client, replies, session: new SearchSession(new Host(client)) };
}

describe("search as one types", () => {
  it("cancels the running search when the query changes and drops its late reply", async () => {
    const { client, replies, session } = searchClient();
    void session.setQuery("к");
    void session.setQuery("ко");
    await settle();
    expect(replies.map((item) => item.request.query)).toEqual(["к", "ко"]);
    const [first, second] = replies;
    expect(client.callsOf("cancel_search")).toEqual([first.request.request_id]);
    expect(first.request.request_id).not.toBe(second.request.request_id);
    second.reply.resolve(page(second.request.request_id, [hit("2", "кот")]));
    await settle();
    first.reply.resolve(page(first.request.request_id, [hit("1", "кит")]));
    await settle();
    expect(session.state.hits.map((item) => item.headword)).toEqual(["кот"]);
    expect(session.state.loading).toBe(false);
  });

  it("asks for the next page with the cursor and appends it", async () => {
    const { replies, session } = searchClient();
    void session.setQuery("дом");
    await settle();
    replies[0].reply.resolve(page(replies[0].request.request_id, [hit("1", "дом")], "c1"));
    await settle();
    void session.more();
    void session.more();
    await settle();
    expect(replies).toHaveLength(2);
    expect(replies[1].request).toMatchObject({ query: "дом", cursor: "c1" });
    replies[1].reply.resolve(page(replies[1].request.request_id, [hit("2", "дома")]));
    await settle();
    expect(session.state.hits.map((item) => item.headword)).toEqual(["дом", "дома"]);
    expect(session.state.nextCursor).toBeNull();
    await session.more();
    expect(replies).toHaveLength(2);
  });

  it("says nothing was found and keeps the typo suggestions", async () => {
    const { replies, session } = searchClient();
    void session.setQuery("кошак");
    await settle();
    replies[0].reply.resolve(page(replies[0].request.request_id, [], null, [{ query: "кошка", distance: 1 }]));
    await settle();
    expect(session.state.empty).toBe(true);
    expect(session.state.suggestions).toEqual([{ query: "кошка", distance: 1 }]);
  });

  it("sends mode and scope and searches nothing for an empty query", async () => {
    const { client, replies, session } = searchClient();
    await session.setMode("exact");
    expect(replies).toHaveLength(0);
    void session.setScope({ type: "group", value: "g1" });
    void session.setQuery("слово");
    await settle();
    expect(replies[0].request).toMatchObject({ mode: "exact", scope: { type: "group", value: "g1" }, cursor: null });
    session.clear();
    expect(session.state.query).toBe("");
    expect(session.state.hits).toEqual([]);
    expect(client.callsOf("cancel_search")).toEqual([replies[0].request.request_id]);
  });

  it("takes a cancelled search for no error", async () => {
    const { replies, session } = searchClient();
    void session.setQuery("а");
    await settle();
    replies[0].reply.reject({ code: "cancelled", message: "Операция отменена" });
    await settle();
    expect(session.state.error).toBeNull();
  });
});
