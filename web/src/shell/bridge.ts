// The desktop layer's bridge as the shell uses it: window focus and dropped
// files. It exists only inside the application window.
export interface DropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

type Unlisten = () => void;

export interface DesktopBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  inWindow: true;
  window: {
    onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
    onDragDropEvent(handler: (event: DropEvent) => void): Promise<Unlisten>;
    toggleMaximize(): Promise<void>;
    startDragging(): Promise<void>;
  };
}

export function desktopBridge(): DesktopBridge | null {
  const bridge = (window as { __VORLANE_IPC__?: Partial<DesktopBridge> }).__VORLANE_IPC__;
  return bridge && bridge.inWindow === true && typeof bridge.invoke === "function" ? (bridge as DesktopBridge) : null;
}

// The window's start-up script defines this flag only where the title bar is
// drawn over the page; anything but a strict true means a normal title bar.
export function overlayTitleBar(): boolean {
  return (window as { __VORLANE_MAC_TITLE_BAR__?: unknown }).__VORLANE_MAC_TITLE_BAR__ === true;
}
