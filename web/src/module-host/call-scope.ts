import { ModuleError } from "../commands/module-error";
import { HOST_METHODS, isMethodGranted } from "./methods";
import { fitsFrame } from "./frame-size";
import type { JobListener, SessionBridge } from "./session-bridge";

export const PENDING_CALL_LIMIT = 32;

export function refusal(code: string): ModuleError {
  return new ModuleError({ code });
}

// One session's calls under the page's limits. Refusals are checked in a fixed
// order and nothing is sent for a refused call.
export class ModuleCallScope {
  readonly bridge: SessionBridge;
  private articleChain: Promise<void> = Promise.resolve();
  private counter = 0n;
  private closed = false;
  private readonly pending = new Map<string, (reason: unknown) => void>();
  private readonly listeners = new Set<() => void>();

  constructor(bridge: SessionBridge) {
    if (bridge.context.sdkMajor !== 1) {
      throw refusal("module_sdk_incompatible");
    }
    this.bridge = bridge;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  call(method: string, args: unknown): Promise<unknown> {
    const refused = this.refusalFor(method, args);
    if (refused) {
      return Promise.reject(refused);
    }
    this.counter += 1n;
    const callId = this.counter.toString();
    return new Promise((resolve, reject) => {
      this.pending.set(callId, reject);
      const send = () => {
        if (this.closed) {
          throw refusal("module_session_closed");
        }
        return this.bridge.invoke(method, args, callId);
      };
      const sent = method === "open_entry" ? this.chainArticle(send) : tryStart(send);
      sent.then(
        (reply) => {
          this.pending.delete(callId);
          if (!this.closed) resolve(reply);
        },
        (failure) => {
          this.pending.delete(callId);
          if (!this.closed) reject(ModuleError.fromFailure(failure));
        },
      );
    });
  }

  private refusalFor(method: string, args: unknown): ModuleError | null {
    const grant = this.bridge.context;
    if (this.closed) {
      return refusal("module_session_closed");
    }
    if (!isMethodGranted(method, grant.permissions)) {
      return refusal("module_permission_denied");
    }
    if (grant.readOnly && HOST_METHODS.get(method)?.writes) {
      return refusal("module_probe_readonly");
    }
    if (!fitsFrame(args)) {
      return refusal("module_frame_too_large");
    }
    if (this.pending.size >= PENDING_CALL_LIMIT) {
      return refusal("module_busy");
    }
    return null;
  }

  // Article openings reach the host one at a time and in call order, so the
  // host's leases follow the order in which the panel asked.
  private chainArticle(send: () => Promise<unknown>): Promise<unknown> {
    const sent = this.articleChain.then(send);
    this.articleChain = sent.then(
      () => undefined,
      () => undefined,
    );
    return sent;
  }

  async onJob(listener: JobListener): Promise<() => void> {
    if (this.closed) {
      throw refusal("module_session_closed");
    }
    if (!this.bridge.context.permissions.includes("jobs.read")) {
      throw refusal("module_permission_denied");
    }
    const stop = this.bridge.onJob(listener);
    if (this.closed) {
      stop();
      throw refusal("module_session_closed");
    }
    this.listeners.add(stop);
    return () => {
      this.listeners.delete(stop);
      stop();
    };
  }

  async ready(state: unknown): Promise<void> {
    if (this.closed) {
      throw refusal("module_session_closed");
    }
    await this.bridge.ready(state);
  }

  async saveState(state: unknown): Promise<void> {
    if (this.closed) {
      throw refusal("module_session_closed");
    }
    if (!fitsFrame(state)) {
      throw refusal("module_frame_too_large");
    }
    this.bridge.state(state);
  }

  dispose(): void {
    if (this.closed) {
      return;
    }
    this.closed = true;
    for (const [callId, reject] of this.pending) {
      this.bridge.cancel(callId);
      reject(refusal("module_session_closed"));
    }
    this.pending.clear();
    for (const stop of this.listeners) {
      stop();
    }
    this.listeners.clear();
    this.bridge.close().catch(() => undefined);
  }
}

function tryStart(send: () => Promise<unknown>): Promise<unknown> {
  try {
    return send();
  } catch (error) {
    return Promise.reject(error);
  }
}

// Every panel's client leads to this prototype; frozen, it cannot be made to
// run one panel's code inside another panel's calls.
Object.freeze(ModuleCallScope.prototype);
