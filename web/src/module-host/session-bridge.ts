import { invokePanelCommand, type PanelChannel } from "../commands/client";
import type { UiSessionGrant } from "../module-runtime/types";

export type JobListener = (event: unknown) => void;

// Turns one session's calls, cancellations, ready report, state saves, close
// and job subscriptions into commands of the module UI host, all through
// the panel channel the session was opened on (the host answers no other).
export interface SessionBridge {
  context: UiSessionGrant;
  invoke(method: string, args: unknown, callId: string): Promise<unknown>;
  close(): Promise<void>;
  cancel(callId: string): void;
  ready(state: unknown): Promise<void>;
  state(state: unknown): void;
  // `state`, but answered: the host's reply is awaited and its error thrown.
  keepState(state: unknown): Promise<void>;
  onJob(listener: JobListener): () => void;
}

export const JOB_POLL_INTERVAL_MS = 100;

// A module's listener is the module's code: its throw is reported like any
// uncaught error of the page, but it must not cost the module the rest of the
// batch or its later events.
function deliver(listener: JobListener, event: unknown): void {
  try {
    listener(event);
  } catch (error) {
    if (typeof globalThis.reportError === "function") {
      globalThis.reportError(error);
    }
  }
}

// Job events reach a panel only by polling; the next poll is timed from the
// previous reply, so one subscription's polls never overlap.
export function startJobPoll(panel: PanelChannel, session: string, listener: JobListener): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const poll = async () => {
    let events: unknown;
    try {
      events = await invokePanelCommand(panel, "module_events", session);
    } catch {
      stopped = true;
      return;
    }
    if (stopped) {
      return;
    }
    for (const event of Array.isArray(events) ? events : []) {
      deliver(listener, event);
    }
    if (!stopped) {
      timer = setTimeout(poll, JOB_POLL_INTERVAL_MS);
    }
  };
  void poll();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

export function createSessionBridge(grant: UiSessionGrant, panel: PanelChannel): SessionBridge {
  const session = grant.session;
  return {
    context: grant,
    // The reply is the called method's own envelope, so it bypasses the
    // unwrapping of the command client.
    invoke: (method, args, callId) =>
      panel.invoke("module_call", { request: { api_version: 1, data: { session, call_id: callId, method, args } } }),
    close: async () => {
      await invokePanelCommand(panel, "module_close", session);
    },
    cancel: (callId) => {
      invokePanelCommand(panel, "module_cancel_call", { session, call_id: callId }).catch(() => undefined);
    },
    ready: async (state) => {
      await invokePanelCommand(panel, "module_ready", {
        session,
        module_id: grant.moduleRef.id,
        version: grant.moduleRef.version,
        state,
      });
    },
    state: (state) => {
      invokePanelCommand(panel, "module_save_state", { session, state }).catch(() => undefined);
    },
    keepState: async (state) => {
      await invokePanelCommand(panel, "module_save_state", { session, state });
    },
    onJob: (listener) => startJobPoll(panel, session, listener),
  };
}
