import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PanelInstance } from "../sdk/register";
import { mountReader } from "../reader/mount";
import { SAVE_DELAY_MS } from "../reader/reader";
import { article, entry, FakeClient, grant, hit, installRuntime, page, settle, WRITING_METHODS } from "./fake-client";

let mounted: PanelInstance | null = null;
let element: HTMLDivElement;

function mount(client: FakeClient, readOnly = false, state: unknown = null): PanelInstance {
  element = document.createElement("div");
  document.body.appendChild(element);
  mounted = mountReader({
    element,
    navigation: null,
    client,
    state,
    readOnly,
    signal: new AbortController().signal,
  });
  return mounted;
}

function libraryClient(readOnly = false, state: unknown = null): FakeClient {
  const client = new FakeClient(grant(readOnly, state));
  client
    .on("list_dictionaries", () => ({ items: [], next_cursor: null, groups: [] }))
    .on("list_groups", () => ({ items: [], next_cursor: null }))
    .on("search_entries", (data) => {
      const request = data as { request_id: string; query: string };
      return page(request.request_id, [hit("1", `${request.query}1`), hit("2", `${request.query}2`), hit("3", `${request.query}3`)]);
    })
    .on("open_entry", (data) => article((data as { entry_id: string }).entry_id));
  return client;
}

function searchBox(): HTMLInputElement {
  return element.querySelector("input[type=search]") as HTMLInputElement;
}

async function typeText(text: string): Promise<void> {
  const input = searchBox();
  input.value = text;
  input.dispatchEvent(new Event("input"));
  await settle();
}

async function key(name: string): Promise<void> {
  searchBox().dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  await settle();
}

beforeEach(() => {
  installRuntime();
  localStorage.clear();
});

afterEach(() => {
  mounted?.unmount();
  mounted = null;
  element?.remove();
});

describe("the reader panel", () => {
  it("reports ready before it asks the host for anything", async () => {
    const client = libraryClient();
    client.holdReady = true;
    mount(client);
    await settle();
    expect(client.log).toEqual(["ready"]);
    expect(client.readyArgs?.slice(0, 2)).toEqual(["ru.brindlow.reader", "1.0.0"]);
    client.finishReady();
    await settle();
    expect(client.methods()).toContain("list_dictionaries");
  });

  it("focuses the search box and walks the hits with the keyboard", async () => {
    const client = libraryClient();
    mount(client);
    await settle();
    expect(document.activeElement).toBe(searchBox());
    await typeText("кот");
    expect(element.querySelectorAll(".vlr-hit")).toHaveLength(3);
    await key("ArrowDown");
    await key("ArrowDown");
    await key("ArrowUp");
    await key("ArrowDown");
    expect(element.querySelector(".vlr-hit--selected")?.textContent).toContain("кот2");
    await key("Enter");
    expect(client.callsOf("open_entry")).toEqual([entry("2")]);
    expect(element.querySelector(".vlr-article-title")?.textContent).toBe("word 2");
    await key("Escape");
    expect(searchBox().value).toBe("");
    expect(element.querySelectorAll(".vlr-hit")).toHaveLength(0);
  });

  it("asks for the next page of hits as the list is scrolled to its end", async () => {
    const client = libraryClient();
    client.on("search_entries", (data) => {
      const request = data as { request_id: string; query: string; cursor: string | null };
      return page(request.request_id, [hit(request.cursor ?? "1", "кот")], request.cursor === null ? "next" : null);
    });
    mount(client);
    await settle();
    await typeText("кот");
    element.querySelector(".vlr-hits")?.dispatchEvent(new Event("scroll"));
    await settle();
    expect(client.callsOf("search_entries").map((request) => (request as { cursor: unknown }).cursor)).toEqual([null, "next"]);
    expect(element.querySelectorAll(".vlr-hit")).toHaveLength(2);
  });

  it("follows a link, plays a sound and gives every lease back", async () => {
    const client = libraryClient();
    client.on("resolve_link", () => ({ status: "resolved", entry: entry("9") }));
    const played: string[] = [];
    vi.stubGlobal(
      "Audio",
      class {
        constructor(readonly src: string) {
          played.push(src);
        }
        play() {
          return Promise.resolve();
        }
        pause() {}
      },
    );
    const panel = mount(client);
    await settle();
    await typeText("кот");
    await key("Enter");
    const root = element.querySelector(".vl-article > div")?.shadowRoot as ShadowRoot;
    (root.querySelector("[data-resource-id]") as HTMLElement).click();
    expect(played).toEqual(["http://127.0.0.1:2/lease/r1"]);
    (root.querySelector("[data-link-id]") as HTMLElement).click();
    await settle();
    expect(client.callsOf("resolve_link")).toEqual([{ origin: entry("1"), link_id: "l1" }]);
    expect(client.callsOf("open_entry")).toEqual([entry("1"), entry("9")]);
    expect(client.callsOf("release_article")).toEqual(["lease-1"]);
    panel.unmount();
    mounted = null;
    await settle();
    expect(client.callsOf("release_article")).toEqual(["lease-1", "lease-9"]);
    vi.unstubAllGlobals();
  });

  it("restores its view state and hands back the same record", async () => {
    const state = {
      state_version: 1,
      query: "дом",
      mode: "prefix",
      scope: { type: "dictionaries", value: ["d1"] },
      entry: entry("2"),
      scroll: 0,
    };
    const client = libraryClient(false, state);
    const panel = mount(client, false, state);
    await settle();
    expect(client.callsOf("search_entries")[0]).toMatchObject({ query: "дом", mode: "prefix", scope: state.scope });
    expect(client.callsOf("open_entry")).toEqual([entry("2")]);
    expect(searchBox().value).toBe("дом");
    expect(panel.getState?.()).toEqual(state);
    expect(client.readyArgs?.[2]).toEqual(state);
    await typeText("дома");
    await new Promise((resolve) => setTimeout(resolve, SAVE_DELAY_MS + 50));
    expect(client.saved.at(-1)).toEqual({ ...state, query: "дома" });
  });

  it("opens without the saved article when it is gone", async () => {
    const state = { state_version: 1, query: "", mode: "combined", scope: { type: "all" }, entry: entry("7"), scroll: 0 };
    const client = libraryClient(false, state);
    client.on("open_entry", () => Promise.reject({ code: "entry_not_found", message: "Статья не найдена" }));
    mount(client, false, state);
    await settle();
    expect(client.callsOf("open_entry")).toEqual([entry("7")]);
    expect(element.querySelector(".vlr-error")).toBeNull();
    expect(element.querySelector(".vlr-article-empty")).not.toBeNull();
  });

  it("writes nothing from a read-only session", async () => {
    const client = libraryClient(true);
    client.on("clipboard_import_candidate", () => ({ id: "x", file_name: "a.dsl", count: 1 }));
    const panel = mount(client, true);
    await settle();
    panel.checkClipboard?.();
    panel.homeDrag?.({ type: "drop", paths: ["/tmp/a.dsl"] });
    await typeText("кот");
    await key("Enter");
    await new Promise((resolve) => setTimeout(resolve, SAVE_DELAY_MS + 50));
    panel.unmount();
    mounted = null;
    await settle();
    expect(client.methods().filter((method) => WRITING_METHODS.has(method))).toEqual([]);
    expect(client.saved).toEqual([]);
    expect(client.readyArgs?.[2]).toBeNull();
    expect(element.querySelector(".vlr-import-actions")).toBeNull();
  });

  it("shows the shell's pages", async () => {
    const client = libraryClient();
    client.on("list_dictionaries", () => ({
      items: [{ dictionary_id: "d1", dictionary_version: "v1", title: "Большой", status: "ready", headwords_ready: true, fulltext_ready: true, favorite: false }],
      next_cursor: null,
      groups: [],
    }));
    const panel = mount(client);
    await settle();
    panel.navigate?.("dictionaries");
    await settle();
    expect(element.querySelector(".vlr-dictionaries")?.textContent).toContain("Большой");
    expect(element.querySelector(".vlr-dictionaries .vlr-import")).not.toBeNull();
    panel.navigate?.("groups");
    await settle();
    expect(element.querySelector(".vlr-groups")).not.toBeNull();
    panel.navigate?.("home");
    await settle();
    expect(searchBox()).not.toBeNull();
  });

  it("says a ZIP password was wrong when it asks for it again", async () => {
    const client = libraryClient();
    const answers = [
      { status: "password", attempts_left: 3, file_name: "dict.zip" },
      { status: "password", attempts_left: 2, file_name: "dict.zip" },
    ];
    client.on("prepare_import_source", () => answers.shift());
    const panel = mount(client);
    await settle();
    panel.homeDrag?.({ type: "drop", paths: ["/home/a/dict.zip"] });
    await settle();
    const prompt = () => element.querySelector("form.vlr-prompt") as HTMLFormElement;
    expect(prompt().textContent).toContain("Осталось попыток: 3");
    expect(prompt().querySelector("[role=alert]")).toBeNull();
    const input = prompt().querySelector("input[type=password]") as HTMLInputElement;
    input.value = "wrong";
    input.dispatchEvent(new Event("input"));
    prompt().dispatchEvent(new Event("submit"));
    await settle();
    expect(client.callsOf("prepare_import_source")[1]).toEqual({ kind: "password", password: "wrong", archive_encoding: null });
    expect(prompt().querySelector("[role=alert]")?.textContent).toBe("Неверный пароль ZIP");
    expect(prompt().textContent).toContain("Осталось попыток: 2");
  });

  it("speaks English when the page does", async () => {
    localStorage.setItem("vorlane.locale", "en");
    mount(libraryClient());
    await settle();
    expect(searchBox().placeholder).toBe("Type a word");
  });
});

describe("the reader's pages and its article", () => {
  it("draws the open article again when the home page comes back", async () => {
    const client = libraryClient();
    const panel = mount(client);
    await settle();
    await typeText("кот");
    await key("Enter");
    panel.navigate?.("dictionaries");
    await settle();
    panel.navigate?.("home");
    await settle();
    const root = element.querySelector(".vl-article > div")?.shadowRoot;
    expect(root?.textContent).toContain("article 1");
    expect(element.querySelectorAll(".vl-article")).toHaveLength(1);
  });
});
