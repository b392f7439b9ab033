import { setInvoke } from "../../src/commands/client";

export type Handler = (data: unknown, args: Record<string, unknown>) => unknown;

export interface InvokeMock {
  calls: Array<[string, unknown]>;
  sent(command: string): unknown[];
  on(command: string, handler: Handler): void;
}

export function reply(data: unknown, t_service_ms = 0) {
  return { api_version: 1, data, t_service_ms };
}

// Commands answer through per-command handlers; a handler's value is wrapped
// in the reply envelope, a thrown value or rejected promise is the failure.
// `module_call` answers whatever its handler returns, unwrapped.
export function mockInvoke(handlers: Record<string, Handler> = {}): InvokeMock {
  const table = new Map(Object.entries(handlers));
  const mock: InvokeMock = {
    calls: [],
    sent: (command) => mock.calls.filter(([name]) => name === command).map(([, data]) => data),
    on: (command, handler) => void table.set(command, handler),
  };
  setInvoke(async (command, args) => {
    const request = (args as { request: { data: unknown } }).request;
    mock.calls.push([command, request.data]);
    const handler = table.get(command);
    const value = handler ? await handler(request.data, args) : null;
    return command === "module_call" ? value : reply(value);
  });
  return mock;
}

export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i += 1) await Promise.resolve();
}
