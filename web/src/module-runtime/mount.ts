import { ModuleError } from "../commands/module-error";
import { createModuleClient, type ModuleClient } from "../module-host/module-client";
import type { SessionBridge } from "../module-host/session-bridge";
import { loadModuleScript } from "./script-loader";
import type { ModulePayload, PanelHandle, PanelInstance, Registration, UiSessionGrant } from "./types";

export const READY_TIMEOUT_MS = 10_000;

export interface MountOptions {
  hidden?: boolean;
  signal?: AbortSignal;
  navigation?: unknown;
  timeoutMs?: number;
}

const OPTIONAL_MEMBERS = ["navigate", "refresh", "drag", "homeDrag", "checkClipboard", "setVisible"] as const;

const refusal = (code: string) => new ModuleError({ code });

// Mounts the module of an existing grant. The 10 s count from here and cover
// the payload, the script, `mount`, the module's ready call and `module_ready`.
export function mountModulePanel(
  host: Element,
  grant: UiSessionGrant,
  bridge: SessionBridge,
  loadPayload: () => Promise<ModulePayload>,
  options: MountOptions = {},
): Promise<PanelHandle> {
  return new Promise<PanelHandle>((resolve, reject) => {
    new PanelMount(grant, bridge, options, resolve, reject).start(host, loadPayload);
  });
}

// One panel from opening to disposal. Disposal can come at any point; every
// awaited step checks for it, and a failure leaves nothing behind.
class PanelMount {
  private readonly controller = new AbortController();
  private readonly element = document.createElement("div");
  private readonly style = document.createElement("style");
  private client: ModuleClient | null = null;
  private instance: PanelInstance | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;
  private settled = false;
  private mounted = false;
  private reported = false;
  private finishing = false;
  private reportedState: unknown = null;
  private readonly onOutsideAbort = () => this.dispose();

  constructor(
    private readonly grant: UiSessionGrant,
    private readonly bridge: SessionBridge,
    private readonly options: MountOptions,
    private readonly resolve: (handle: PanelHandle) => void,
    private readonly reject: (error: unknown) => void,
  ) {
    this.element.className = options.hidden ? "module-panel module-panel--probe" : "module-panel";
    this.style.setAttribute("data-vorlane-module", grant.moduleRef.id);
  }

  start(host: Element, loadPayload: () => Promise<ModulePayload>): void {
    try {
      // The module's ready report goes to a local step that waits for
      // mounting; the real `module_ready` is sent when both are done.
      this.client = createModuleClient({ ...this.bridge, ready: (state) => this.recordReady(state) });
    } catch (error) {
      this.bridge.close().catch(() => undefined);
      this.reject(error);
      return;
    }
    const timeout = this.options.timeoutMs ?? READY_TIMEOUT_MS;
    this.timer = setTimeout(() => this.fail(refusal("module_ui_probe_timeout")), timeout);
    const signal = this.options.signal;
    if (signal?.aborted) {
      this.dispose();
      return;
    }
    signal?.addEventListener("abort", this.onOutsideAbort, { once: true });
    host.appendChild(this.element);
    this.run(loadPayload).catch((error) => {
      if (!this.disposed) this.fail(error);
    });
  }

  private async run(loadPayload: () => Promise<ModulePayload>): Promise<void> {
    const payload = await loadPayload();
    if (this.disposed) return;
    const record = await loadModuleScript(payload.javascript, this.controller.signal);
    if (this.disposed) return;
    checkRegistration(record, this.grant);
    if (payload.css) {
      this.style.textContent = payload.css;
      document.head.appendChild(this.style);
    }
    const result = await record.mount({
      element: this.element,
      navigation: this.options.navigation,
      client: this.client as ModuleClient,
      state: this.grant.state,
      readOnly: this.grant.readOnly,
      signal: this.controller.signal,
    });
    if (!result || typeof result.unmount !== "function") throw refusal("module_mount_invalid");
    if (this.disposed) {
      result.unmount();
      return;
    }
    this.instance = result;
    this.mounted = true;
    this.tryFinish();
  }

  // Repeated reports before finishing replace the state; later ones change
  // nothing.
  private async recordReady(state: unknown): Promise<void> {
    if (this.finishing) return;
    this.reportedState = state;
    this.reported = true;
    this.tryFinish();
  }

  private tryFinish(): void {
    if (this.finishing || this.disposed || this.settled || !this.mounted || !this.reported) return;
    this.finishing = true;
    this.bridge.ready(this.reportedState).then(
      () => {
        if (this.disposed) return;
        clearTimeout(this.timer);
        this.settled = true;
        this.resolve(
          buildHandle(this.element, this.grant, this.instance as PanelInstance, this.bridge, () => this.dispose()),
        );
      },
      (error) => {
        if (!this.disposed) this.fail(error);
      },
    );
  }

  private settleWith(error: unknown): void {
    if (this.settled) return;
    this.settled = true;
    this.reject(error);
  }

  private fail(error: unknown): void {
    this.settleWith(error);
    try {
      this.dispose();
    } catch {
      // the opening's own failure is what the caller needs to see
    }
  }

  // Runs once. A throw from the module's `unmount` never stops the rest and
  // reaches the caller only after everything is cleaned up.
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    clearTimeout(this.timer);
    this.options.signal?.removeEventListener("abort", this.onOutsideAbort);
    this.controller.abort();
    let thrown: { error: unknown } | null = null;
    try {
      this.instance?.unmount();
    } catch (error) {
      thrown = { error };
    }
    this.client?.dispose();
    this.style.remove();
    this.element.remove();
    this.settleWith(refusal("module_session_closed"));
    if (thrown) throw thrown.error;
  }
}

function checkRegistration(record: Registration, grant: UiSessionGrant): void {
  if (record.sdkMajor !== 1) throw refusal("module_sdk_incompatible");
  if (record.moduleId !== grant.moduleRef.id || record.version !== grant.moduleRef.version) {
    throw refusal("module_identity_mismatch");
  }
  if (typeof record.mount !== "function") throw refusal("module_registration_invalid");
}

function buildHandle(
  element: HTMLDivElement,
  grant: UiSessionGrant,
  instance: PanelInstance,
  bridge: SessionBridge,
  dispose: () => void,
): PanelHandle {
  // A module without a state of its own keeps the one it was opened with.
  const state = () => {
    const own = instance.getState?.();
    return own === undefined || own === null ? grant.state : own;
  };
  const handle: PanelHandle = {
    element,
    dispose,
    state,
    keepState: () => bridge.keepState(state()),
    closeSession: () => bridge.close(),
    grant,
  };
  for (const name of OPTIONAL_MEMBERS) {
    const member = instance[name];
    if (typeof member === "function") {
      (handle as unknown as Record<string, unknown>)[name] = member.bind(instance);
    }
  }
  return handle;
}
