// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { readTheme, THEME_STORAGE_KEY, type Theme } from "../src/settings/storage";
import { applyDocumentTheme, effectiveTheme, useSystemDark } from "../src/shell/theme";

describe("theme", () => {
  it.each([
    [null, "system"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["", "system"],
  ])("stored %j reads as %s", (stored, theme) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(readTheme()).toBe(theme);
  });

  it.each<[Theme, boolean, string]>([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
  ])("%s with a dark system %s is %s", (saved, systemDark, expected) => {
    expect(effectiveTheme(saved, systemDark)).toBe(expected);
  });

  it("follows the system scheme as it changes and stops when the scope ends", () => {
    const listeners = new Set<() => void>();
    const query = {
      matches: false,
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
    };
    vi.spyOn(window, "matchMedia").mockReturnValue(query as unknown as MediaQueryList);
    const scope = effectScope();
    const dark = scope.run(() => useSystemDark())!;
    query.matches = true;
    listeners.forEach((listener) => listener());
    expect(dark.value).toBe(true);
    scope.stop();
    expect(listeners.size).toBe(0);
  });

  it("marks the document root so that content outside the shell takes the theme", () => {
    applyDocumentTheme("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});
