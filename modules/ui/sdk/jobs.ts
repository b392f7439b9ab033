import { reactive } from "vue";
import type { Host } from "./host";
import type { Diagnostic, EncodingChoice, HostError, JobEvent, JobSnapshot } from "./types";

const FINISHED = new Set(["ready", "cancelled", "failed", "interrupted"]);
const RETRYABLE = new Set(["cancelled", "failed", "interrupted"]);
// From here on the new dictionary can be searched, while its full-text
// index may still be built.
const USABLE = new Set(["active_fts_pending", "indexing_fts", "ready"]);

export interface JobState {
  id: string | null;
  stage: string;
  completed: number;
  total: number | null;
  unit: "bytes" | "entries";
  error: HostError | null;
  diagnosticCount: number;
  diagnostics: Diagnostic[];
  nextOffset: number | null;
  startError: unknown;
}

export function isFinished(stage: string): boolean {
  return FINISHED.has(stage);
}

export function canRetry(stage: string): boolean {
  return RETRYABLE.has(stage);
}

export function isUsable(stage: string): boolean {
  return USABLE.has(stage);
}

// One import job of the panel, from its start to its end: progress from the
// session's job events, cancel, retry and the job's diagnostics.
export class ImportJob {
  readonly state: JobState;
  private stopEvents: (() => void) | null = null;

  constructor(
    private readonly host: Host,
    private readonly onUsable: () => void = () => undefined,
  ) {
    this.state = reactive<JobState>({
      id: null,
      stage: "",
      completed: 0,
      total: null,
      unit: "entries",
      error: null,
      diagnosticCount: 0,
      diagnostics: [],
      nextOffset: null,
      startError: null,
    }) as JobState;
  }

  get running(): boolean {
    return this.state.id !== null && !isFinished(this.state.stage);
  }

  async start(selectionId: string, encoding: EncodingChoice): Promise<boolean> {
    await this.listen();
    try {
      this.follow(await this.host.startImport(selectionId, encoding));
      return true;
    } catch (failure) {
      this.state.startError = failure;
      return false;
    }
  }

  async cancel(): Promise<void> {
    if (!this.running || this.state.id === null) return;
    this.apply(await this.host.cancelJob(this.state.id));
  }

  async retry(): Promise<void> {
    if (this.state.id === null || !canRetry(this.state.stage)) return;
    this.follow(await this.host.retryJob(this.state.id));
  }

  async moreDiagnostics(): Promise<void> {
    if (this.state.id === null) return;
    const offset = this.state.nextOffset ?? this.state.diagnostics.length;
    const page = await this.host.diagnostics(this.state.id, offset);
    this.state.diagnostics.push(...page.items);
    this.state.nextOffset = page.next_offset;
  }

  dispose(): void {
    this.stopEvents?.();
    this.stopEvents = null;
  }

  private follow(id: string): void {
    Object.assign(this.state, {
      id,
      stage: "queued",
      completed: 0,
      total: null,
      error: null,
      diagnosticCount: 0,
      diagnostics: [],
      nextOffset: null,
      startError: null,
    });
    // An event may have passed before the id was known.
    this.host.job(id).then((snapshot) => this.apply(snapshot), () => undefined);
  }

  private async listen(): Promise<void> {
    if (this.stopEvents !== null) return;
    this.stopEvents = await this.host.onJob((event) => this.onEvent(event as JobEvent));
  }

  private onEvent(event: JobEvent): void {
    if (event.job_id !== this.state.id) return;
    const count = event.diagnostic ? Math.max(this.state.diagnosticCount, 1) : this.state.diagnosticCount;
    this.update(event, count);
    // The snapshot carries the full count of diagnostics.
    if (isFinished(event.stage)) this.host.job(event.job_id).then((snapshot) => this.apply(snapshot), () => undefined);
  }

  private apply(snapshot: JobSnapshot | null): void {
    if (snapshot !== null && snapshot.job_id === this.state.id) this.update(snapshot, snapshot.diagnostic_count);
  }

  private update(progress: JobEvent | JobSnapshot, diagnosticCount: number): void {
    const was = this.state.stage;
    const { stage, completed, total, unit, error } = progress;
    Object.assign(this.state, { stage, completed, total, unit, error, diagnosticCount });
    if (isUsable(stage) && !isUsable(was)) this.onUsable();
  }
}
