import { vi } from "vitest";

// The modules under test touch only web storage, window events and the root
// element's lang; a small stand-in keeps the tests in plain Node.
export class MemoryStorage {
  private readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  clear(): void {
    this.items.clear();
  }
}

export interface FakeBrowser {
  storage: MemoryStorage;
  window: EventTarget;
  root: { lang: string };
}

export function installFakeBrowser(): FakeBrowser {
  const storage = new MemoryStorage();
  const window = new EventTarget();
  const root = { lang: "ru" };
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("window", window);
  vi.stubGlobal("document", { documentElement: root });
  return { storage, window, root };
}
