import type { UiSessionGrant } from "./types";

// What a panel uses of the `client` the runtime mounts it with. Keeping to
// this narrow face lets the tests hand a panel a fake host.
export interface PanelClient {
  readonly context: Promise<UiSessionGrant>;
  call(method: string, data?: unknown): Promise<unknown>;
  search(request: { request_id: string } & Record<string, unknown>): Promise<unknown>;
  import(selectionId: string, targetDictionaryId: string | null, encoding: unknown): Promise<unknown>;
  onJob(listener: (event: unknown) => void): Promise<() => void>;
  ready(moduleId: string, version: string, state?: unknown): Promise<void>;
  saveState(state: unknown): Promise<void>;
}

// The person sees the host's own message; a bare code or a thrown value
// without one gets the action's text instead.
export function errorText(failure: unknown, fallback: string): string {
  if (typeof failure === "object" && failure !== null) {
    const { message, code } = failure as { message?: unknown; code?: unknown };
    if (typeof message === "string" && message !== "" && message !== code) return message;
  }
  return fallback;
}

export function errorCode(failure: unknown): string | null {
  if (typeof failure !== "object" || failure === null) return null;
  const code = (failure as { code?: unknown }).code;
  return typeof code === "string" ? code : null;
}
