// The desktop layer's bridge as the shell uses it: window focus and dropped
// files. The channel itself lives in the command client (taken out of the
// page's globals at start); it exists only inside the application window.
import { desktopChannel, type DesktopChannel } from "../commands/client";

export type { DropEvent } from "../commands/client";

export function desktopBridge(): DesktopChannel | null {
  return desktopChannel();
}

// The window's start-up script defines this flag only where the title bar is
// drawn over the page; anything but a strict true means a normal title bar.
export function overlayTitleBar(): boolean {
  return (window as { __VORLANE_MAC_TITLE_BAR__?: unknown }).__VORLANE_MAC_TITLE_BAR__ === true;
}
