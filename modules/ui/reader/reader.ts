import { reactive } from "vue";
import type { PanelClient } from "../sdk/client";
import { ExportWatch } from "../sdk/exports";
import { Host } from "../sdk/host";
import { ImportJob } from "../sdk/jobs";
import { SearchSession } from "../sdk/search";
import { Staging } from "../sdk/staging";
import { encodingChoice } from "../sdk/encodings";
import type { EntryRef, ViewState } from "../sdk/types";
import type { PanelDrag } from "../sdk/register";
import { makeViewState, readViewState } from "../sdk/view-state";
import { ArticleReader, sameEntry } from "./article";
import { Library } from "./library";

export type ReaderPage = "home" | "dictionaries" | "groups";
const PAGES: readonly ReaderPage[] = ["home", "dictionaries", "groups"];

export const SAVE_DELAY_MS = 400;

export interface ReaderUi {
  page: ReaderPage;
  dragging: boolean;
  selected: number;
  encoding: string;
  started: boolean;
}

// Everything the reader panel does, apart from drawing it: search, the
// article, the library pages, imports and the view state.
export class Reader {
  readonly host: Host;
  readonly search: SearchSession;
  readonly article: ArticleReader;
  readonly library: Library;
  readonly staging: Staging;
  readonly job: ImportJob;
  readonly exports: ExportWatch;
  readonly ui: ReaderUi;
  private restored: ViewState | null;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;

  constructor(
    client: PanelClient,
    readonly readOnly: boolean,
    state: unknown,
  ) {
    this.host = new Host(client);
    this.restored = readViewState(state);
    this.search = new SearchSession(this.host, this.restored ?? {});
    this.article = new ArticleReader(this.host, readOnly);
    this.library = new Library(this.host);
    this.ui = reactive<ReaderUi>({ page: "home", dragging: false, selected: -1, encoding: "auto", started: false });
    // The encoding also lets staging list the dictionaries of an archive.
    this.staging = new Staging(this.host, { encoding: () => encodingChoice(this.ui.encoding) });
    this.job = new ImportJob(this.host, () => void this.library.reload());
    this.exports = new ExportWatch(this.host);
  }

  // Data is fetched only once the panel has reported ready: a hidden probe
  // must not wait for the library.
  async start(): Promise<void> {
    if (this.ui.started) return;
    this.ui.started = true;
    const restored = this.restored;
    this.restored = null;
    const searched = this.search.restart();
    const loaded = this.library.reload();
    // An article that is gone since (its dictionary removed) is simply not shown.
    if (restored?.entry && !(await this.article.open(restored.entry))) this.article.state.error = null;
    if (restored && restored.scroll > 0) this.article.scrollTo(restored.scroll);
    await Promise.all([searched, loaded]);
    if (!this.readOnly) await this.exports.resume();
  }

  viewState(): ViewState {
    return makeViewState({
      query: this.search.state.query,
      mode: this.search.state.mode,
      scope: this.search.state.scope,
      entry: this.article.state.view?.entry ?? null,
      scroll: this.article.scrollTop(),
    });
  }

  // A read-only session keeps nothing: its state is never written.
  scheduleSave(): void {
    if (this.readOnly || this.disposed) return;
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.saveNow(), SAVE_DELAY_MS);
  }

  saveNow(): void {
    clearTimeout(this.saveTimer);
    if (this.readOnly || this.disposed) return;
    this.host.client.saveState(this.viewState()).catch(() => undefined);
  }

  navigate(page: string): void {
    if (PAGES.includes(page as ReaderPage)) this.ui.page = page as ReaderPage;
    if (page !== "home") void this.library.reload();
  }

  type(query: string): Promise<void> {
    this.ui.selected = -1;
    const searched = this.search.setQuery(query);
    this.scheduleSave();
    return searched;
  }

  clearQuery(): void {
    this.ui.selected = -1;
    this.search.clear();
    this.scheduleSave();
  }

  // Arrow keys move through the hits; the first step down selects the first.
  move(step: number): void {
    const count = this.search.state.hits.length;
    if (count === 0) return;
    const next = this.ui.selected + step;
    this.ui.selected = Math.min(Math.max(next, 0), count - 1);
    if (this.ui.selected >= count - 5) void this.search.more();
  }

  async openSelected(): Promise<void> {
    const hits = this.search.state.hits;
    const hit = hits[this.ui.selected] ?? hits[0];
    if (hit) await this.openEntry(hit.entry);
  }

  async openEntry(entry: EntryRef, remember = false): Promise<void> {
    if (sameEntry(this.article.state.view?.entry ?? null, entry)) return;
    if (await this.article.open(entry, remember)) this.scheduleSave();
  }

  closeArticle(): void {
    this.article.close();
    this.scheduleSave();
  }

  drag(drag: PanelDrag): void {
    if (this.readOnly) return;
    this.ui.dragging = drag.type === "enter";
    if (drag.type === "drop") void this.importDropped(drag.paths ?? []);
  }

  checkClipboard(): void {
    if (this.readOnly || this.job.running) return;
    void this.staging.checkClipboard();
  }

  async chooseFiles(): Promise<void> {
    await this.staging.choose(true);
    await this.importStaged();
  }

  async importDropped(paths: string[]): Promise<void> {
    await this.staging.drop(paths);
    await this.importStaged();
  }

  async acceptOffer(): Promise<void> {
    await this.staging.acceptOffer();
    await this.importStaged();
  }

  // The import that follows runs without the password in its scope.
  answerPassword(password: string): Promise<void> {
    return this.staging.password(password).then(() => this.importStaged());
  }

  async pickArchiveEntry(id: number): Promise<void> {
    await this.staging.pick(id);
    await this.importStaged();
  }

  // A staged source goes straight into an import job.
  private async importStaged(): Promise<void> {
    const staged = this.staging.state.staged;
    if (this.staging.state.phase !== "staged" || staged === null) return;
    this.staging.consumed();
    await this.job.start(staged.selection_id, encodingChoice(this.ui.encoding));
  }

  setScope(scope: ViewState["scope"]): Promise<void> {
    this.ui.selected = -1;
    const searched = this.search.setScope(scope);
    this.scheduleSave();
    return searched;
  }

  setMode(mode: ViewState["mode"]): Promise<void> {
    this.ui.selected = -1;
    const searched = this.search.setMode(mode);
    this.scheduleSave();
    return searched;
  }

  exportDictionary(id: string, target: "mdx" | "dsl"): Promise<boolean> {
    const item = this.library.find(id);
    if (!item || this.readOnly) return Promise.resolve(false);
    return this.exports.start({
      source: "library",
      dictionary_id: item.dictionary_id,
      dictionary_version: item.dictionary_version,
      target,
    });
  }

  dispose(): void {
    if (!this.disposed) this.saveNow();
    this.disposed = true;
    this.search.stop();
    this.article.close();
    this.staging.dispose();
    this.job.dispose();
    this.exports.dispose();
  }
}
