// Dictionary articles are outside content: even after the host's sanitising
// their HTML and CSS are written by dictionary authors. Each article is drawn
// in its own shadow root so that nothing in it can reach the shell:
// - its style sheet is scoped to the shadow tree, so `body{display:none}` or
//   `#app{...}` match nothing outside it;
// - its ids and names stay inside the shadow tree, so they never become
//   `window` or `document` properties and `getElementById` of the page never
//   finds them;
// - the box around the shadow host contains layout and paint, which makes it
//   the containing block of `position: fixed` descendants and clips them to
//   the article's own area.
// - a click on one of its links does not follow it: the page would move to
//   the link's fragment (a new history entry, hashchange and popstate) or, for
//   a relative address, to another page of the application. The article's
//   links are inert by design; the panel acts on them by their ids.
// The containment sits on a wrapper outside the shadow tree because a rule in
// the article's own sheet (`:host{...!important}`) can restyle the shadow host
// but never its parent.

export interface ArticleContent {
  html: string;
  stylesheet?: string | null;
}

export interface ArticleHandle {
  // The wrapper placed into the caller's target.
  element: HTMLDivElement;
  // The article's own tree, for the panel's link and resource handling.
  root: ShadowRoot;
  dispose(): void;
}

// Paint containment clips at the box, so a wide table scrolls rather than being
// cut off.
const CONTAINMENT = "display:block;position:relative;contain:layout paint;isolation:isolate;overflow:auto";

// The default action only: the panel's own listeners still see the click.
function keepLinksInert(event: Event): void {
  const target = event.target as Element | null;
  if (target?.closest?.("a, area")) event.preventDefault();
}

export function renderArticle(target: Element, article: ArticleContent): ArticleHandle {
  const element = document.createElement("div");
  element.className = "vl-article";
  element.setAttribute("style", CONTAINMENT);
  const host = document.createElement("div");
  host.className = "vl-article-host";
  const root = host.attachShadow({ mode: "open" });
  if (article.stylesheet) {
    const style = document.createElement("style");
    style.textContent = article.stylesheet;
    root.appendChild(style);
  }
  root.addEventListener("click", keepLinksInert);
  const body = document.createElement("div");
  body.className = "vl-article-body";
  body.innerHTML = article.html;
  root.appendChild(body);
  element.appendChild(host);
  target.appendChild(element);
  return {
    element,
    root,
    dispose: () => element.remove(),
  };
}
