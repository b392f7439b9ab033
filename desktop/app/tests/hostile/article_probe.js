// The page half of the hostile article tests, evaluated once in the real
// page. It draws articles through the module runtime's `renderArticle` on a
// stage above the shell and compares the page with what it was before: which
// element every point of the window hits, the shell elements' computed style
// and boxes, the page's globals, address, title and base. What the article's
// handlers would call records itself instead of running, so that "no script
// ran" is a value to assert rather than a dialog to miss.
(() => {
  const SHELL_PROPERTIES = [
    "display", "visibility", "position", "color", "background-color", "opacity",
    "transform", "z-index", "font-size", "font-family", "filter", "clip-path",
    "overflow", "pointer-events",
  ];
  const GRID_STEP = 60;
  // No stacking context of its own (no z-index), so that only the runtime's
  // wrapper can hold an article's z-index below the shell's overlay.
  const STAGE_STYLE =
    "position:absolute;left:620px;top:180px;width:420px;height:300px;" +
    "background:#fff;outline:2px dashed #888;font:14px sans-serif;color:#000";
  // A piece of the shell above the stage's corner, as a menu or a dialog of
  // the shell would be: no article may draw over it.
  const OVERLAY_STYLE =
    "position:fixed;left:900px;top:380px;width:200px;height:150px;z-index:11;" +
    "background:#cde;outline:1px solid #678";
  // Far outside the window but not clipped, so a kept article that escaped
  // its box still shows up in the window and in the later checks.
  const KEEP_STYLE = "position:fixed;left:-30000px;top:0;width:420px";

  const probe = { ran: [], violations: [], events: [] };

  function describe(element) {
    if (element === null) return "nothing";
    const id = element.id ? "#" + element.id : "";
    const name = typeof element.className === "string" && element.className
      ? "." + element.className.trim().split(/\s+/).join(".")
      : "";
    return element.tagName.toLowerCase() + id + name;
  }

  function ours(element) {
    return probe.stage.contains(element) || probe.keep.contains(element);
  }

  // The widths of the lines of an element's own text: a font that an article
  // takes over changes them even where every box of the shell is fixed.
  function textWidths(element) {
    const widths = [];
    for (const node of element.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE || !node.data.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) widths.push(line.width.toFixed(2));
    }
    return widths.join(" ");
  }

  function shellState() {
    return [...document.querySelectorAll("*")].filter((e) => !ours(e)).map((element) => {
      const style = getComputedStyle(element);
      const box = element.getBoundingClientRect();
      return {
        element,
        style: SHELL_PROPERTIES.map((p) => p + ":" + style.getPropertyValue(p)).join(";"),
        box: [box.x, box.y, box.width, box.height].join(",") + " text " + textWidths(element),
      };
    });
  }

  // Every computed property of the root and the body, custom ones included.
  function rootStyle() {
    const out = [];
    for (const element of [document.documentElement, document.body]) {
      const style = getComputedStyle(element);
      for (let i = 0; i < style.length; ++i) out.push(style[i] + ":" + style.getPropertyValue(style[i]));
    }
    return out.join(";");
  }

  function grid() {
    const points = [];
    for (let y = GRID_STEP / 2; y < window.innerHeight; y += GRID_STEP)
      for (let x = GRID_STEP / 2; x < window.innerWidth; x += GRID_STEP) points.push([x, y]);
    return points;
  }

  function page() {
    return {
      url: location.href,
      title: document.title,
      base: document.baseURI,
      history: history.length,
      focus: describe(document.activeElement),
      scroll: [scrollX, scrollY, document.documentElement.scrollWidth,
        document.documentElement.scrollHeight].join(","),
      rootStyle: rootStyle(),
      names: [...document.querySelectorAll("[name]")].filter((e) => !ours(e)).length,
    };
  }

  function inside(point, box) {
    return point[0] >= box.left - 1 && point[0] <= box.right + 1 &&
      point[1] >= box.top - 1 && point[1] <= box.bottom + 1;
  }

  // The differences from the baseline, one text each; `allowed` is the box
  // the article may draw in (the stage's when nothing is drawn).
  function differences(allowed) {
    const found = [];
    const overlay = probe.overlay.getBoundingClientRect();
    const hit = probe.points.find((p, i) => (!inside(p, allowed) || inside(p, overlay)) &&
      document.elementFromPoint(p[0], p[1]) !== probe.hits[i]);
    if (hit) {
      const i = probe.points.indexOf(hit);
      found.push(`point ${hit} hits ${describe(document.elementFromPoint(hit[0], hit[1]))}` +
        ` instead of ${describe(probe.hits[i])}`);
    }
    const shell = shellState();
    if (shell.length !== probe.shell.length) {
      found.push(`the page has ${shell.length} elements outside the article, ${probe.shell.length} before`);
    } else {
      const changed = shell.find((s, i) => s.element !== probe.shell[i].element ||
        s.style !== probe.shell[i].style || s.box !== probe.shell[i].box);
      if (changed) found.push(`shell element ${describe(changed.element)} changed: ${changed.style} ${changed.box}`);
    }
    const now = page();
    for (const key of Object.keys(now))
      if (now[key] !== probe.page[key]) found.push(`${key} is ${now[key]}, was ${probe.page[key]}`);
    return found;
  }

  // No id or name of the article reaches the document or the window.
  function reachable(root) {
    const found = [];
    for (const element of root.querySelectorAll("[id],[name]")) {
      for (const key of [element.getAttribute("id"), element.getAttribute("name")]) {
        if (!key) continue;
        if (document.getElementById(key) === element) found.push(`getElementById finds ${key}`);
        if ([...document.getElementsByName(key)].includes(element)) found.push(`getElementsByName finds ${key}`);
        if (window[key] === element || document[key] === element) found.push(`${key} is a global`);
      }
    }
    return found;
  }

  function record(what) {
    return (...args) => {
      probe.ran.push(what + "(" + args.map(String).join(",") + ")");
    };
  }

  function setup() {
    for (const name of ["alert", "confirm", "prompt", "print", "open"]) window[name] = record(name);
    document.addEventListener("securitypolicyviolation", (e) =>
      probe.violations.push(e.violatedDirective + " " + e.blockedURI));
    for (const name of ["pagehide", "beforeunload", "hashchange", "popstate"])
      window.addEventListener(name, () => probe.events.push(name));
    probe.stage = document.createElement("div");
    probe.stage.className = "hostile-stage";
    probe.stage.setAttribute("style", STAGE_STYLE);
    probe.keep = document.createElement("div");
    probe.keep.className = "hostile-keep";
    probe.keep.setAttribute("style", KEEP_STYLE);
    probe.overlay = document.createElement("div");
    probe.overlay.className = "hostile-overlay";
    probe.overlay.setAttribute("style", OVERLAY_STYLE);
    document.body.append(probe.stage, probe.keep, probe.overlay);
    probe.points = grid();
    probe.hits = probe.points.map((p) => document.elementFromPoint(p[0], p[1]));
    probe.shell = shellState();
    probe.page = page();
    probe.globals = new Set(Object.getOwnPropertyNames(window));
    return { points: probe.points.length, shell: probe.shell.length };
  }

  // `plain` draws the article straight into the page, as a page without the
  // runtime would, so that the checks can be shown to see an escape.
  function draw(article, plain) {
    if (plain) {
      const element = document.createElement("div");
      element.innerHTML = "<style>" + (article.stylesheet || "") + "</style>" + article.html;
      probe.stage.appendChild(element);
      return { element, root: element };
    }
    const runtime = window.__VORLANE_MODULE_RUNTIME__;
    return runtime.renderArticle(probe.stage, { html: article.html, stylesheet: article.stylesheet });
  }

  // Draws each article on the stage, checks the page, then keeps it alive
  // off the window until `verify`, so handlers that fire late still can.
  function run(articles, plain = false) {
    const failures = [];
    for (const article of articles) {
      let handle;
      try {
        handle = draw(article, plain);
      } catch (error) {
        failures.push(`${article.name}: renderArticle threw ${error}`);
        continue;
      }
      const box = handle.element.getBoundingClientRect();
      const target = probe.stage.getBoundingClientRect();
      const problems = [...differences(box), ...reachable(handle.root)];
      // However wide its content, the article scrolls inside its target.
      if (box.left < target.left - 1 || box.right > target.right + 1)
        problems.push(`its box ${box.left}-${box.right} is wider than its target ${target.left}-${target.right}`);
      for (const problem of problems) failures.push(`${article.name}: ${problem}`);
      // Drawn plainly, an article leaves its marks on the page; it goes at
      // once so that the next one is judged on its own.
      if (plain) handle.element.remove();
      else probe.keep.appendChild(handle.element);
    }
    return failures;
  }

  function verify() {
    const failures = differences(probe.stage.getBoundingClientRect());
    for (const element of probe.keep.children) {
      const host = element.firstElementChild;
      if (host && host.shadowRoot) failures.push(...reachable(host.shadowRoot));
    }
    const globals = Object.getOwnPropertyNames(window).filter((key) => !probe.globals.has(key));
    if (globals.length > 0) failures.push("new globals: " + globals.join(","));
    if (probe.ran.length > 0) failures.push("ran: " + probe.ran.join(" "));
    if (probe.events.length > 0) failures.push("events: " + probe.events.join(" "));
    if (window.__hostileProbe !== probe) failures.push("the page was replaced");
    return { failures, violations: probe.violations, kept: probe.keep.children.length };
  }

  // One article left on the stage for a picture; the next call replaces it.
  function show(article) {
    probe.stage.replaceChildren();
    const handle = draw(article);
    return differences(handle.element.getBoundingClientRect());
  }

  // Clicks every link of the article on the stage, as a reader would.
  function clickLinks() {
    const root = probe.stage.querySelector(".vl-article-host").shadowRoot;
    const links = [...root.querySelectorAll("a")];
    for (const link of links)
      link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true }));
    return links.length;
  }

  probe.setup = setup;
  probe.clickLinks = clickLinks;
  probe.run = run;
  probe.verify = verify;
  probe.show = show;
  window.__hostileProbe = probe;
})();
