import { describe, expect, it } from "vitest";
import { makeViewState, MAX_QUERY_BYTES, MAX_SCROLL, readViewState } from "../sdk/view-state";

const base = { query: "", mode: "combined" as const, scope: { type: "all" as const }, entry: null, scroll: 0 };

describe("the view state", () => {
  it("keeps within the host's limits: the query cut at a character, the scroll clamped", () => {
    const state = makeViewState({ ...base, query: "ж".repeat(MAX_QUERY_BYTES), scroll: MAX_SCROLL + 5 });
    expect(new TextEncoder().encode(state.query).length).toBe(MAX_QUERY_BYTES);
    expect(state.query).toBe("ж".repeat(MAX_QUERY_BYTES / 2));
    expect(state.scroll).toBe(MAX_SCROLL);
    const emoji = makeViewState({ ...base, query: "a" + "😀".repeat(MAX_QUERY_BYTES / 4) });
    expect(new TextEncoder().encode(emoji.query).length).toBeLessThanOrEqual(MAX_QUERY_BYTES);
    expect(emoji.query.endsWith("😀")).toBe(true);
  });

  it.each([
    [null, null],
    ["text", null],
    [{ ...base, state_version: 2 }, null],
    [{ state_version: 1 }, { state_version: 1, ...base }],
    [
      { state_version: 1, query: "к", mode: "bogus", scope: { type: "group" }, entry: { dictionary_id: 1 }, scroll: -3, extra: true },
      { state_version: 1, ...base, query: "к" },
    ],
    [
      { state_version: 1, query: "к", mode: "exact", scope: { type: "dictionaries", value: ["d1"] }, entry: null, scroll: 12 },
      { state_version: 1, query: "к", mode: "exact", scope: { type: "dictionaries", value: ["d1"] }, entry: null, scroll: 12 },
    ],
  ])("reads %j leniently", (given, expected) => {
    expect(readViewState(given)).toEqual(expected);
  });
});
