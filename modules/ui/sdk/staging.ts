import { reactive } from "vue";
import type { Host } from "./host";
import type { ArchivePrompt, ClipboardCandidate, DownloadProgress, EncodingChoice, StagedSource, StagingReply } from "./types";

export type StagingPhase = "idle" | "working" | "password" | "archive" | "staged" | "failed";

export interface StagingState {
  phase: StagingPhase;
  // The clipboard's offer, when it holds something an importer reads.
  offer: ClipboardCandidate | null;
  attemptsLeft: number;
  archiveName: string;
  choices: ArchivePrompt["items"];
  staged: StagedSource | null;
  download: DownloadProgress | null;
  error: unknown;
}

export const DOWNLOAD_POLL_MS = 250;

// Turns what a person offers (the dialog, a drop, the clipboard) into one
// staged source, asking for a ZIP password or for one dictionary of an
// archive on the way. A newer staging replaces the older one, whose
// selection is given back to the host.
export class Staging {
  readonly state: StagingState;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly host: Host,
    private readonly options: { moduleId?: () => string | null; encoding?: () => EncodingChoice | null } = {},
  ) {
    this.state = reactive<StagingState>({
      phase: "idle",
      offer: null,
      attemptsLeft: 0,
      archiveName: "",
      choices: [],
      staged: null,
      download: null,
      error: null,
    }) as StagingState;
  }

  private get encoding(): EncodingChoice | null {
    return this.options.encoding?.() ?? null;
  }

  choose(includeResourceFolder = false): Promise<void> {
    const moduleId = this.options.moduleId?.() ?? null;
    return this.run(() => this.host.chooseSources(moduleId, includeResourceFolder, this.encoding));
  }

  drop(paths: string[]): Promise<void> {
    if (paths.length === 0) return Promise.resolve();
    return this.run(() => this.host.prepareSource({ kind: "dropped", paths }, this.encoding));
  }

  async checkClipboard(): Promise<void> {
    if (this.state.phase === "working") return;
    try {
      this.state.offer = await this.host.clipboardCandidate();
    } catch {
      this.state.offer = null;
    }
  }

  acceptOffer(): Promise<void> {
    const offer = this.state.offer;
    if (offer === null) return Promise.resolve();
    this.state.offer = null;
    this.watchDownload();
    return this.run(() => this.host.prepareSource({ kind: "clipboard", candidate_id: offer.id }, this.encoding)).finally(
      () => this.stopDownload(),
    );
  }

  dismissOffer(): void {
    this.state.offer = null;
  }

  password(password: string): Promise<void> {
    return this.run(() => this.host.prepareSource({ kind: "password", password }));
  }

  pick(id: number): Promise<void> {
    return this.run(() => this.host.prepareSource({ kind: "archive_choice", id }));
  }

  // Gives back whatever is staged or waiting for an answer.
  async discard(): Promise<void> {
    const staged = this.state.staged;
    const waiting = this.state.phase === "password" || this.state.phase === "archive";
    this.reset();
    if (staged !== null) await this.host.discardSource(staged.selection_id).catch(() => undefined);
    else if (waiting) await this.host.discardSource(null).catch(() => undefined);
  }

  // The staged selection was used up (an import or an export took it).
  consumed(): void {
    this.reset();
  }

  private reset(): void {
    Object.assign(this.state, { phase: "idle", staged: null, choices: [], attemptsLeft: 0, archiveName: "", error: null });
  }

  private async run(step: () => Promise<StagingReply | null>): Promise<void> {
    if (this.state.phase === "working") return;
    const previous = this.state.staged;
    const before = this.state.phase;
    this.state.phase = "working";
    this.state.error = null;
    let reply: StagingReply | null;
    try {
      reply = await step();
    } catch (failure) {
      Object.assign(this.state, { phase: "failed", error: failure, staged: null });
      if (previous !== null) void this.host.discardSource(previous.selection_id).catch(() => undefined);
      return;
    }
    if (reply === null) {
      // A cancelled dialog changes nothing.
      this.state.phase = before;
      return;
    }
    this.accept(reply, previous);
  }

  private accept(reply: StagingReply, previous: StagedSource | null): void {
    if (reply.status === "password") {
      Object.assign(this.state, { phase: "password", attemptsLeft: reply.attempts_left, archiveName: reply.file_name });
      return;
    }
    if (reply.status === "archive_dictionaries") {
      Object.assign(this.state, { phase: "archive", choices: reply.items });
      return;
    }
    if (previous !== null && previous.selection_id !== reply.selection_id) {
      void this.host.discardSource(previous.selection_id).catch(() => undefined);
    }
    Object.assign(this.state, { phase: "staged", staged: reply, choices: [], attemptsLeft: 0 });
  }

  // A link on the clipboard is downloaded first; its progress is polled.
  private watchDownload(): void {
    this.stopDownload();
    this.timer = setInterval(() => {
      this.host.download().then(
        (progress) => {
          if (this.timer !== undefined) this.state.download = progress;
        },
        () => undefined,
      );
    }, DOWNLOAD_POLL_MS);
  }

  private stopDownload(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.state.download = null;
  }

  dispose(): void {
    this.stopDownload();
  }
}
