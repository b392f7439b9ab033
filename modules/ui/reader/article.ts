import { reactive } from "vue";
import type { Host } from "../sdk/host";
import { renderArticle, type ArticleHandle } from "../sdk/register";
import type { ArticleView, EntryRef, LinkCandidate } from "../sdk/types";

export interface ArticleState {
  view: ArticleView | null;
  loading: boolean;
  error: unknown;
  // A link that several articles answer: the person picks one.
  candidates: LinkCandidate[];
  missing: string | null;
  history: EntryRef[];
}

export function sameEntry(a: EntryRef | null, b: EntryRef | null): boolean {
  return (
    a !== null &&
    b !== null &&
    a.dictionary_id === b.dictionary_id &&
    a.dictionary_version === b.dictionary_version &&
    a.entry_id === b.entry_id
  );
}

// The article on show: opened through the host (which leases its
// dictionary version), drawn in the runtime's article box, its links
// followed and its sounds played on click. One article is open at a time;
// the lease of the one before is given back as soon as the next is open.
export class ArticleReader {
  readonly state: ArticleState;
  private target: Element | null = null;
  private handle: ArticleHandle | null = null;
  private opening = 0;
  private audio: HTMLAudioElement | null = null;

  constructor(
    private readonly host: Host,
    private readonly readOnly: boolean,
  ) {
    this.state = reactive<ArticleState>({
      view: null,
      loading: false,
      error: null,
      candidates: [],
      missing: null,
      history: [],
    }) as ArticleState;
  }

  // The box comes and goes with the home page; the article is drawn again
  // into each new one.
  attach(target: Element | null): void {
    if (target === this.target) return;
    this.undraw();
    this.target = target;
    if (this.state.view !== null) this.draw(this.state.view);
  }

  async open(entry: EntryRef, remember = false): Promise<boolean> {
    const ticket = ++this.opening;
    const previous = this.state.view;
    this.state.loading = true;
    this.state.error = null;
    let view: ArticleView;
    try {
      view = await this.host.openEntry(entry);
    } catch (failure) {
      if (ticket === this.opening) Object.assign(this.state, { loading: false, error: failure });
      return false;
    }
    if (ticket !== this.opening) {
      void this.host.releaseArticle(view.lease_id).catch(() => undefined);
      return false;
    }
    if (remember && previous !== null) this.state.history.push(previous.entry);
    Object.assign(this.state, { view, loading: false, candidates: [], missing: null });
    this.draw(view);
    if (previous !== null) void this.host.releaseArticle(previous.lease_id).catch(() => undefined);
    return true;
  }

  back(): Promise<boolean> {
    const entry = this.state.history.pop();
    return entry ? this.open(entry) : Promise.resolve(false);
  }

  // Gives the lease back and empties the box.
  close(): void {
    this.opening += 1;
    const view = this.state.view;
    this.undraw();
    this.stopSound();
    Object.assign(this.state, { view: null, loading: false, candidates: [], missing: null, history: [] });
    if (view !== null) void this.host.releaseArticle(view.lease_id).catch(() => undefined);
  }

  scrollTop(): number {
    return this.handle?.element.scrollTop ?? 0;
  }

  scrollTo(top: number): void {
    if (this.handle !== null) this.handle.element.scrollTop = top;
  }

  // `part`: the id of the place in the linked article to show, when the link
  // names one ("entry://word#part").
  async follow(linkId: string, part: string | null = null): Promise<void> {
    const view = this.state.view;
    if (view === null) return;
    this.state.candidates = [];
    this.state.missing = null;
    try {
      const resolution = await this.host.resolveLink(view.entry, linkId);
      if (resolution.status === "resolved") {
        if ((await this.open(resolution.entry, true)) && part !== null) this.showPart(part);
      }
      else if (resolution.status === "ambiguous") this.state.candidates = resolution.candidates;
      else if (resolution.status === "missing") this.state.missing = resolution.target;
      else if (!this.readOnly) await this.host.openExternal(view.entry, linkId);
    } catch (failure) {
      this.state.error = failure;
    }
  }

  play(resourceId: string): void {
    const resource = this.state.view?.resources.find((item) => item.resource_id === resourceId);
    if (!resource) return;
    this.stopSound();
    this.audio = new Audio(resource.uri);
    this.audio.play()?.catch?.(() => undefined);
  }

  private stopSound(): void {
    this.audio?.pause();
    this.audio = null;
  }

  private draw(view: ArticleView): void {
    this.undraw();
    if (this.target === null) return;
    this.handle = renderArticle(this.target, { html: view.html, stylesheet: view.stylesheet });
    this.handle.root.addEventListener("click", (event) => this.onClick(event));
  }

  private undraw(): void {
    this.handle?.dispose();
    this.handle = null;
  }

  // Scrolls the open article to the element of that id; false when it has
  // none. The article's links are inert, so its own "#part" links and the
  // part an entry link names are shown this way.
  showPart(id: string): boolean {
    const part = this.handle?.root.getElementById(id);
    if (!part) return false;
    part.scrollIntoView({ block: "start" });
    return true;
  }

  private onClick(event: Event): void {
    const target = event.target as Element | null;
    const anchor = target?.closest?.("[data-link-id], [data-resource-id], a[href^='#']");
    if (!anchor) return;
    event.preventDefault();
    const resource = anchor.getAttribute("data-resource-id");
    if (resource !== null) {
      this.play(resource);
      return;
    }
    const href = anchor.getAttribute("href") ?? "";
    const part = href.length > 1 ? href.slice(1) : null;
    const link = anchor.getAttribute("data-link-id");
    if (link !== null) void this.follow(link, part);
    else if (part !== null) this.showPart(part);
  }
}
