// @vitest-environment happy-dom
// @vitest-environment-options {"settings":{"handleDisabledFileLoadingAsSuccess":true}}
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { renderArticle } from "../src/module-runtime/article";

// The hostile corpus: each raw article and the forms the host's sanitiser
// makes of it for DSL and MDX dictionaries.
const corpus = join(__dirname, "../../libs/vorlane-host/tests/data/hostile");
const articles = readdirSync(corpus)
  .filter((name) => /\.(html|dsl\.expected|mdx\.expected)$/.test(name))
  .sort()
  .map((name) => [name, readFileSync(join(corpus, name), "utf8")] as const);

const hostileSheets = [
  "body{display:none}",
  "html,:root{visibility:hidden}",
  "*{color:rgb(255, 0, 0) !important}",
  "#app,.core-shell,div{display:none !important}",
  ".shell-probe{display:none}",
  ":root{--vl-ink:red}",
  "div{position:fixed;inset:0;z-index:2147483647}",
  ":host{position:fixed !important;contain:none !important;inset:0}",
];

let panel: HTMLElement;
let globalsBefore: Set<string>;

function shellLooksUntouched() {
  const probe = document.querySelector(".shell-probe") as HTMLElement;
  const style = getComputedStyle(probe);
  expect(style.display).toBe("block");
  expect(style.visibility).not.toBe("hidden");
  expect(style.color).toBe("rgb(0, 0, 128)");
  expect(getComputedStyle(document.body).display).not.toBe("none");
  expect(getComputedStyle(document.documentElement).getPropertyValue("--vl-ink").trim()).toBe("#000");
}

beforeEach(() => {
  document.head.innerHTML = "<style>:root{--vl-ink:#000} .shell-probe{display:block;color:rgb(0, 0, 128)}</style>";
  document.body.innerHTML = '<div id="app"><div class="core-shell"><p class="shell-probe">shell</p><div class="module-panel"></div></div></div>';
  panel = document.querySelector(".module-panel") as HTMLElement;
  globalsBefore = new Set(Object.getOwnPropertyNames(window));
});
afterEach(() => {
  document.body.innerHTML = "";
});

describe("a hostile article stays inside its own tree", () => {
  it("the corpus is all there", () => {
    expect(articles.length).toBe(204);
  });

  it.each(articles)("%s", (_name, html) => {
    const idsBefore = new Set([...document.querySelectorAll("[id]")].map((e) => e.id));
    const handle = renderArticle(panel, { html, stylesheet: "body{display:none}" });
    const inside = [...handle.root.querySelectorAll("[id],[name]")];
    for (const element of inside) {
      const id = element.getAttribute("id");
      const name = element.getAttribute("name");
      for (const key of [id, name].filter((k): k is string => !!k)) {
        if (!idsBefore.has(key)) expect(document.getElementById(key)).toBeNull();
        expect(document.getElementsByName(key)).toHaveLength(0);
        expect((window as unknown as Record<string, unknown>)[key]).not.toBe(element);
        expect((document as unknown as Record<string, unknown>)[key]).not.toBe(element);
      }
    }
    expect(Object.getOwnPropertyNames(window).filter((key) => !globalsBefore.has(key))).toEqual([]);
    expect(document.head.querySelectorAll("style")).toHaveLength(1);
    expect(document.querySelectorAll("base, meta, link, script, title")).toHaveLength(0);
    expect(panel.children).toHaveLength(1);
    expect(handle.element.style.getPropertyValue("contain")).toContain("paint");
    shellLooksUntouched();
    handle.dispose();
    expect(panel.children).toHaveLength(0);
  });
});

describe("an article's style sheet applies to the article alone", () => {
  it("styles the article's own elements", () => {
    const handle = renderArticle(panel, { html: '<p class="shell-probe">article</p>', stylesheet: ".shell-probe{color:rgb(255, 0, 0)}" });
    expect(getComputedStyle(handle.root.querySelector("p") as Element).color).toBe("rgb(255, 0, 0)");
    shellLooksUntouched();
  });

  it.each(hostileSheets)("%s", (stylesheet) => {
    const handle = renderArticle(panel, { html: '<p class="shell-probe" id="app">article</p>', stylesheet });
    shellLooksUntouched();
    expect(document.getElementById("app")?.parentElement).toBe(document.body);
    // The containment sits outside the article's reach, on the wrapper.
    expect(handle.element.style.getPropertyValue("contain")).toBe("layout paint");
    expect(handle.root.host.parentElement).toBe(handle.element);
  });
});
