import type { ModuleClient } from "../module-host/module-client";

export interface ModuleRef {
  id: string;
  version: string;
  target: string;
  archive_sha256: string;
}

// The host's grant of one panel session; the one record with camelCase keys.
export interface UiSessionGrant {
  session: string;
  assetBase: string;
  sdkMajor: number;
  moduleRef: ModuleRef;
  permissions: string[];
  readOnly: boolean;
  resourceOrigin: string;
  state: unknown;
}

export interface ModulePayload {
  javascript: string;
  css?: string | null;
}

export interface MountContext {
  element: HTMLDivElement;
  navigation: unknown;
  client: ModuleClient;
  state: unknown;
  readOnly: boolean;
  signal: AbortSignal;
}

export interface PanelInstance {
  unmount(): void;
  getState?(): unknown;
  navigate?(page: string): void;
  refresh?(): void;
  drag?(event: unknown): void;
  homeDrag?(event: unknown): void;
  checkClipboard?(): void;
  setVisible?(visible: boolean): void;
}

export interface Registration {
  sdkMajor: number;
  moduleId: string;
  version: string;
  mount: (context: MountContext) => PanelInstance | Promise<PanelInstance>;
}

export interface PanelHandle {
  element: HTMLDivElement;
  dispose(): void;
  state(): unknown;
  // The panel's state kept by the host, and the session ended, each through
  // the panel's own channel (the only one its session answers) and awaited.
  keepState(): Promise<void>;
  closeSession(): Promise<void>;
  navigate?: (page: string) => void;
  refresh?: () => void;
  drag?: (event: unknown) => void;
  homeDrag?: (event: unknown) => void;
  checkClipboard?: () => void;
  setVisible?: (visible: boolean) => void;
  grant: UiSessionGrant;
}
