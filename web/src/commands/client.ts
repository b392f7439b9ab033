// The page's one way of calling a named command of the native program. It
// keeps no state, never retries and sets no time-out: callers decide what a
// failure means, and time limits live in the commands themselves.

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export interface ReplyEnvelope {
  api_version: 1;
  data: unknown;
  t_service_ms: number;
}

const noTransport: Invoke = () =>
  Promise.reject("command transport unavailable");

let currentInvoke: Invoke = noTransport;

// The desktop layer installs its command call at start; tests install a fake.
export function setInvoke(invoke: Invoke | null): void {
  currentInvoke = invoke ?? noTransport;
}

export function checkReply(value: unknown): ReplyEnvelope {
  if (typeof value !== "object" || value === null || !("api_version" in value) || value.api_version !== 1) {
    throw new Error("unsupported_api_version");
  }
  if (!("data" in value) || !("t_service_ms" in value) || typeof value.t_service_ms !== "number") {
    throw new Error("invalid_api_reply");
  }
  return value as ReplyEnvelope;
}

// The framework's command call as it is, for the one command whose reply is
// not the usual envelope (a module's call answers its method's own envelope).
export function rawInvoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  return currentInvoke(command, args);
}

export async function invokeCommand<T = unknown>(command: string, data: unknown = null): Promise<T> {
  // A failed call rejects with the framework's value untouched, so the
  // caller still sees the native error record's five members.
  const reply = await currentInvoke(command, { request: { api_version: 1, data } });
  return checkReply(reply).data as T;
}
