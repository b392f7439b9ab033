import { getCurrentScope, onScopeDispose, ref, type Ref } from "vue";
import type { Theme } from "../settings/storage";

export type EffectiveTheme = "light" | "dark";

export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

export function effectiveTheme(saved: Theme, systemDark: boolean): EffectiveTheme {
  if (saved === "system") return systemDark ? "dark" : "light";
  return saved;
}

// Follows the system's colour scheme while the calling scope lives.
export function useSystemDark(): Ref<boolean> {
  const query = window.matchMedia(DARK_SCHEME_QUERY);
  const dark = ref(query.matches);
  const onChange = () => {
    dark.value = query.matches;
  };
  query.addEventListener("change", onChange);
  if (getCurrentScope()) onScopeDispose(() => query.removeEventListener("change", onChange));
  return dark;
}

// The document root carries the theme too: dialogs, select lists and probe
// panels live outside the shell's element and take their colours from there.
export function applyDocumentTheme(theme: EffectiveTheme): void {
  document.documentElement.dataset.theme = theme;
}
