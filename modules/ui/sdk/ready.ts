import type { PanelClient } from "./client";

// Reports the panel ready, then starts its data work. The runtime sends the
// host's ready report once `mount` has returned, so the first data call waits
// for the next task: a hidden install-time probe gets its answer before the
// panel asks the library for anything.
export function readyThenStart(
  client: PanelClient,
  identity: { moduleId: string; version: string },
  state: unknown,
  start: () => Promise<void>,
): void {
  client
    .ready(identity.moduleId, identity.version, state)
    .then(() => new Promise((resolve) => setTimeout(resolve, 0)))
    .then(start)
    .catch(() => undefined);
}
