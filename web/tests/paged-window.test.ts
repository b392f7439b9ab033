import { describe, expect, it } from "vitest";
import { effectScope } from "vue";
import { usePagedWindow, type ListPage } from "../src/paged-list/paged-window";

type Row = { id: number };

// A keyset list of `total` rows in pages of 100, its cursors naming the page.
function list(total: number) {
  const asked: Array<string | null> = [];
  const loader = async (cursor: string | null): Promise<ListPage<Row>> => {
    asked.push(cursor);
    const page = cursor === null ? 0 : Number(cursor.split("|")[1]);
    const items = Array.from({ length: Math.max(0, Math.min(100, total - page * 100)) }, (_, i) => ({ id: page * 100 + i }));
    return { items, next_cursor: (page + 1) * 100 < total ? `r|${page + 1}` : null };
  };
  return { asked, loader };
}

function ids(pager: { items: { value: Row[] } }) {
  const rows = pager.items.value;
  return rows.length ? [rows[0].id, rows[rows.length - 1].id] : [];
}

describe("the windowed pager", () => {
  it("keeps five pages while scrolling through 1,000 rows and reloads dropped pages on the way back", async () => {
    const { asked, loader } = list(1000);
    const pager = usePagedWindow(loader);
    await pager.reset();
    for (let last = 99; pager.hasNext.value; last = pager.start.value + pager.items.value.length - 1) {
      await pager.range(last - 10, last);
    }
    expect(pager.pages.value.map((p) => p.index)).toEqual([5, 6, 7, 8, 9]);
    expect(pager.start.value).toBe(500);
    expect(ids(pager)).toEqual([500, 999]);
    await pager.range(510, 520);
    expect(pager.pages.value.map((p) => p.index)).toEqual([4, 5, 6, 7, 8]);
    expect(pager.start.value).toBe(400);
    expect(asked.at(-1)).toBe("r|4");
    expect(pager.hasNext.value).toBe(true);
  });

  it("loads nothing from the middle of the window", async () => {
    const { asked, loader } = list(1000);
    const pager = usePagedWindow(loader);
    await pager.reset();
    await pager.next();
    await pager.range(40, 60);
    expect(asked).toHaveLength(2);
  });

  it.each([
    ["101 rows", async () => ({ items: Array.from({ length: 101 }, (_, id) => ({ id })), next_cursor: null }), "Некорректный размер порции списка"],
    ["an error record", async () => Promise.reject({ code: "io_error", message: "Сбой" }), "Сбой"],
    ["a plain text", async () => Promise.reject("text"), "Не удалось загрузить список"],
  ])("keeps the old window on %s and stops loading on range", async (_name, failing, message) => {
    const { loader } = list(1000);
    let fail = false;
    const pager = usePagedWindow<Row>((cursor) => (fail ? (failing as () => Promise<ListPage<Row>>)() : loader(cursor)));
    await pager.reset();
    fail = true;
    await pager.next();
    expect(pager.error.value).toBe(message);
    expect(ids(pager)).toEqual([0, 99]);
    fail = false;
    await pager.range(90, 99);
    expect(ids(pager)).toEqual([0, 99]);
    await pager.reset();
    expect(pager.error.value).toBe("");
  });

  it.each(["cursor_stale", "stale_cursor"])("reloads from the start once on %s, replacing the window", async (code) => {
    const { loader } = list(1000);
    let stale = 0;
    let staleFrom = "r|3";
    const pager = usePagedWindow<Row>((cursor) =>
      (cursor === staleFrom || (staleFrom === "any" && stale > 0)) && stale-- > 0 ? Promise.reject({ code, message: "stale" }) : loader(cursor),
    );
    await pager.reset();
    await pager.next();
    await pager.next();
    const generation = pager.generation.value;
    stale = 1;
    await pager.next();
    expect(pager.generation.value).toBe(generation + 1);
    expect(pager.pages.value.map((p) => p.index)).toEqual([0]);
    expect(pager.error.value).toBe("");
    // A second stale answer, from the reload itself, is shown.
    stale = 2;
    staleFrom = "any";
    await pager.next();
    expect(pager.error.value).toBe("stale");
    expect(pager.pages.value.map((p) => p.index)).toEqual([0]);
  });

  it("drops the reply of a load that a full reset superseded and keeps old rows until the new page", async () => {
    const releases: Array<() => void> = [];
    const { loader } = list(1000);
    const pager = usePagedWindow<Row>((cursor) => new Promise((resolve) => releases.push(() => void loader(cursor).then(resolve))));
    const first = pager.reset();
    releases[0]();
    await first;
    const stale = pager.next();
    const fresh = pager.reset(true);
    expect(ids(pager)).toEqual([0, 99]);
    expect(pager.busy.value).toBe(true);
    releases[1]();
    await stale;
    releases[2]();
    await fresh;
    expect(pager.pages.value.map((p) => p.index)).toEqual([0]);
    expect(pager.busy.value).toBe(false);
  });

  it("runs one load at a time and shares it", async () => {
    const { asked, loader } = list(1000);
    const pager = usePagedWindow(loader);
    await pager.reset();
    const a = pager.next();
    const b = pager.next();
    expect(b).toBe(a);
    await a;
    expect(asked).toHaveLength(2);
  });

  it("stops taking replies and clears itself when its owner goes", async () => {
    let release: () => void = () => undefined;
    const { loader } = list(1000);
    const scope = effectScope();
    const pager = scope.run(() => usePagedWindow<Row>((cursor) => new Promise((r) => (release = () => void loader(cursor).then(r)))))!;
    const load = pager.reset();
    scope.stop();
    release();
    await load;
    expect(pager.items.value).toEqual([]);
    await pager.reset();
    expect(pager.items.value).toEqual([]);
  });
});
