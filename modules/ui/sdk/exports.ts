import { reactive } from "vue";
import type { Host } from "./host";
import type { ExportRequest, ExportSnapshot } from "./types";

export const EXPORT_POLL_MS = 300;

export interface ExportState {
  snapshot: ExportSnapshot | null;
  error: unknown;
}

function running(snapshot: ExportSnapshot | null): boolean {
  return snapshot !== null && (snapshot.phase === "preparing" || snapshot.phase === "exporting");
}

// One export at a time, as the host runs them: started, watched by polling
// its snapshot until it ends, cancelled or retried.
export class ExportWatch {
  readonly state: ExportState;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;

  constructor(private readonly host: Host) {
    this.state = reactive<ExportState>({ snapshot: null, error: null }) as ExportState;
  }

  get running(): boolean {
    return running(this.state.snapshot);
  }

  // Picks up an export that runs already (the panel was reopened meanwhile).
  async resume(): Promise<void> {
    try {
      this.show(await this.host.exportStatus());
    } catch {
      // nothing to resume
    }
  }

  start(request: ExportRequest): Promise<boolean> {
    return this.submit(() => this.host.startExport(request));
  }

  retry(name: string | null = null): Promise<boolean> {
    return this.submit(() => this.host.retryExport(name));
  }

  async cancel(): Promise<void> {
    const snapshot = this.state.snapshot;
    if (!running(snapshot) || snapshot === null) return;
    try {
      await this.host.cancelExport(snapshot.id);
    } catch (failure) {
      this.state.error = failure;
    }
    await this.poll();
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.timer);
  }

  private async submit(step: () => Promise<ExportSnapshot>): Promise<boolean> {
    this.state.error = null;
    try {
      this.show(await step());
      return true;
    } catch (failure) {
      this.state.error = failure;
      return false;
    }
  }

  private show(snapshot: ExportSnapshot | null): void {
    this.state.snapshot = snapshot;
    clearTimeout(this.timer);
    if (running(snapshot) && !this.disposed) this.timer = setTimeout(() => void this.poll(), EXPORT_POLL_MS);
  }

  private async poll(): Promise<void> {
    try {
      this.show(await this.host.exportStatus());
    } catch (failure) {
      this.state.error = failure;
    }
  }
}
