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

// What the desktop layer's bridge offers the page: the command call and the
// window's own functions. It exists only inside the application window.
export interface DropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

type Unlisten = () => void;

// One module panel's own way to its session's commands. The desktop layer
// marks every call through it with a key that only it knows and binds the
// session to that key when it opens, so a panel's session answers no call
// but its own panel's, whatever a script of the page reads or writes.
export interface PanelChannel {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface DesktopChannel {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // A new panel channel, for one panel (or one batch of probe grants).
  panel(): PanelChannel;
  inWindow: true;
  window: {
    onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
    onDragDropEvent(handler: (event: DropEvent) => void): Promise<Unlisten>;
    toggleMaximize(): Promise<void>;
    startDragging(): Promise<void>;
  };
}

const CHANNEL_GLOBAL = "__VORLANE_IPC__";

let channel: DesktopChannel | null = null;

// Moves the desktop layer's channel out of the page's global scope into
// this module. The page calls it once, before any module panel's script
// runs: a panel runs in the page, and with the global it could send every
// command of the window past the permissions its host calls are checked
// against. A global that cannot be removed gives no channel at all.
export function takeDesktopChannel(): DesktopChannel | null {
  channel = null;
  const slot = window as unknown as Record<string, unknown>;
  const found = slot[CHANNEL_GLOBAL] as Partial<DesktopChannel> | undefined;
  if (!Reflect.deleteProperty(slot, CHANNEL_GLOBAL)) return null;
  if (!found || found.inWindow !== true || typeof found.invoke !== "function" || typeof found.panel !== "function")
    return null;
  channel = found as DesktopChannel;
  const invoke = channel.invoke;
  setInvoke((command, args) => invoke(command, args));
  return channel;
}

// The channel taken at start, or null outside the application window.
export function desktopChannel(): DesktopChannel | null {
  return channel;
}

// A new panel channel of the desktop layer; outside the application window
// (the page's tests) the command call installed here, which binds nothing.
export function panelChannel(): PanelChannel {
  if (channel !== null) return channel.panel();
  return { invoke: (command, args) => currentInvoke(command, args) };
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

// `invokeCommand` through a panel's own channel.
export async function invokePanelCommand<T = unknown>(
  panel: PanelChannel,
  command: string,
  data: unknown = null,
): Promise<T> {
  const reply = await panel.invoke(command, { request: { api_version: 1, data } });
  return checkReply(reply).data as T;
}
