import type { SettingsTab } from "../shell/shell";

// The tabs drawn as plain buttons above the "Модули" caption; the Core tab
// follows the caption with its own update mark.
export const plainTabs: ReadonlyArray<{ tab: SettingsTab; action: string; label: string }> = [
  { tab: "general", action: "main-settings", label: "Основные" },
  { tab: "misc", action: "misc-settings", label: "Разное" },
];
