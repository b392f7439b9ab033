import * as PropertySymbol from "happy-dom/lib/PropertySymbol.js";
import { vi } from "vitest";

// The DOM emulation cannot load blob URLs, so module scripts are run here as
// a browser would: the blob's text is evaluated once the element is in the
// document, as the document's current script, then `load` fires. A held load waits until released, to test what
// happens while a script is still loading.
export interface ScriptRunner {
  hold: boolean;
  release(): void;
  revoked: string[];
  created: string[];
}

export function installScriptRunner(): ScriptRunner {
  const texts = new Map<string, Blob>();
  const runner: ScriptRunner = { hold: false, release: () => undefined, revoked: [], created: [] };
  let counter = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = `blob:test/${++counter}`;
    texts.set(url, blob as Blob);
    runner.created.push(url);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => {
    runner.revoked.push(url);
  });
  const sources = new WeakMap<HTMLScriptElement, string>();
  const proto = HTMLScriptElement.prototype;
  vi.spyOn(proto, "src", "set").mockImplementation(function (this: HTMLScriptElement, value: string) {
    sources.set(this, value);
  });
  vi.spyOn(proto, "src", "get").mockImplementation(function (this: HTMLScriptElement) {
    return sources.get(this) ?? "";
  });
  const append = document.head.appendChild.bind(document.head);
  vi.spyOn(document.head, "appendChild").mockImplementation(<T extends Node>(node: T): T => {
    append(node);
    const url = node instanceof HTMLScriptElement ? sources.get(node) : undefined;
    const blob = url ? texts.get(url) : undefined;
    if (!blob) return node;
    const script = node as unknown as HTMLScriptElement;
    const run = async () => {
      const text = await blob.text();
      if (!script.isConnected) return;
      const slot = document as unknown as Record<symbol, unknown>;
      slot[PropertySymbol.currentScript] = script;
      try {
        new Function(text)();
      } catch {
        // a failing script still loads, as in a browser
      } finally {
        slot[PropertySymbol.currentScript] = null;
      }
      script.dispatchEvent(new Event("load"));
    };
    if (runner.hold) runner.release = () => void run();
    else setTimeout(() => void run(), 0);
    return node;
  });
  return runner;
}
