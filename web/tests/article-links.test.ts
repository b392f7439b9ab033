// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { renderArticle } from "../src/module-runtime/article";

// In the real WebKit a followed article link moved the page to its fragment
// (a new history entry, hashchange and popstate): the article's links stay
// inert, and the panel still sees the click.
afterEach(() => {
  document.body.innerHTML = "";
});

function click(html: string, selector: string) {
  const handle = renderArticle(document.body, { html });
  const seen: boolean[] = [];
  handle.root.addEventListener("click", (event) => seen.push(event.defaultPrevented));
  const event = new MouseEvent("click", { bubbles: true, cancelable: true, composed: true });
  handle.root.querySelector(selector)?.dispatchEvent(event);
  return { prevented: event.defaultPrevented, seen };
}

describe("an article's links are not followed", () => {
  it.each([
    ['<a href="#" data-link-id="l1">e</a>', "a"],
    ['<a href="#top">t</a><p id="top">p</p>', "a"],
    ['<a href="x">x</a>', "a"],
    ['<a href="#"><b>inside</b></a>', "b"],
    ['<svg><a href="#top"><text>x</text></a></svg>', "text"],
  ])("%s", (html, selector) => {
    expect(click(html, selector)).toEqual({ prevented: true, seen: [true] });
  });

  it("leaves a click elsewhere in the article alone", () => {
    expect(click('<p>text</p><a href="#">e</a>', "p")).toEqual({ prevented: false, seen: [false] });
  });
});
