let counter = 0;

// A fresh id, unique within the page: a random UUID where the page has one.
// Searches carry it as their request id, new groups as their group id.
export function newId(): string {
  counter += 1;
  return globalThis.crypto?.randomUUID?.() ?? `id-${Date.now().toString(36)}-${counter}`;
}
