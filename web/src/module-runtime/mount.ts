import { ModuleError } from "../commands/module-error";
import { createModuleClient, type ModuleClient } from "../module-host/module-client";
import type { SessionBridge } from "../module-host/session-bridge";
import { loadModuleScript } from "./script-loader";
import type { ModulePayload, PanelHandle, PanelInstance, UiSessionGrant } from "./types";

export const READY_TIMEOUT_MS = 10_000;

export interface MountOptions {
  hidden?: boolean;
  signal?: AbortSignal;
  navigation?: unknown;
  timeoutMs?: number;
}

const OPTIONAL_MEMBERS = ["navigate", "refresh", "drag", "homeDrag", "checkClipboard", "setVisible"] as const;

function closedError(): ModuleError {
  return new ModuleError({ code: "module_session_closed" });
}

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
    const controller = new AbortController();
    const element = document.createElement("div");
    element.className = options.hidden ? "module-panel module-panel--probe" : "module-panel";
    const style = document.createElement("style");
    style.setAttribute("data-vorlane-module", grant.moduleRef.id);
    let disposed = false;
    let settled = false;
    let mounted = false;
    let reported = false;
    let finishing = false;
    let reportedState: unknown = null;
    let instance: PanelInstance | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const settleReject = (error: unknown) => {
      if (settled) return;
      settled = true;
      reject(error);
    };
    const fail = (error: unknown) => {
      settleReject(error);
      try {
        dispose();
      } catch {
        // the opening's own failure is what the caller needs to see
      }
    };
    // The module's ready report waits for mounting to finish; only the last
    // state reported before finishing is sent.
    const localReady = async (state: unknown) => {
      if (finishing) return;
      reportedState = state;
      reported = true;
      tryFinish();
    };
    let client: ModuleClient;
    try {
      client = createModuleClient({ ...bridge, ready: localReady });
    } catch (error) {
      bridge.close().catch(() => undefined);
      reject(error);
      return;
    }

    const onOutsideAbort = () => dispose();
    const dispose = () => {
      if (disposed) return;
      disposed = true;
      clearTimeout(timer);
      options.signal?.removeEventListener("abort", onOutsideAbort);
      controller.abort();
      let thrown: { error: unknown } | null = null;
      if (instance) {
        try {
          instance.unmount();
        } catch (error) {
          thrown = { error };
        }
      }
      client.dispose();
      style.remove();
      element.remove();
      settleReject(closedError());
      if (thrown) throw thrown.error;
    };

    const tryFinish = () => {
      if (finishing || disposed || settled || !mounted || !reported) return;
      finishing = true;
      bridge.ready(reportedState).then(() => {
        if (disposed) return;
        clearTimeout(timer);
        settled = true;
        resolve(buildHandle(element, grant, instance as PanelInstance, dispose));
      }, (error) => {
        if (!disposed) fail(error);
      });
    };

    timer = setTimeout(
      () => fail(new ModuleError({ code: "module_ui_probe_timeout" })),
      options.timeoutMs ?? READY_TIMEOUT_MS,
    );
    if (options.signal?.aborted) {
      dispose();
      return;
    }
    options.signal?.addEventListener("abort", onOutsideAbort, { once: true });
    host.appendChild(element);

    const run = async () => {
      const payload = await loadPayload();
      if (disposed) return;
      const record = await loadModuleScript(payload.javascript, controller.signal);
      if (disposed) return;
      checkRegistration(record, grant);
      if (payload.css) {
        style.textContent = payload.css;
        document.head.appendChild(style);
      }
      const result = await record.mount({
        element,
        navigation: options.navigation,
        client,
        state: grant.state,
        readOnly: grant.readOnly,
        signal: controller.signal,
      });
      if (!result || typeof result.unmount !== "function") {
        throw new ModuleError({ code: "module_mount_invalid" });
      }
      if (disposed) {
        result.unmount();
        return;
      }
      instance = result;
      mounted = true;
      tryFinish();
    };
    run().catch((error) => {
      if (!disposed) fail(error);
    });
  });
}

function checkRegistration(record: PanelRecordLike, grant: UiSessionGrant): void {
  if (record.sdkMajor !== 1) {
    throw new ModuleError({ code: "module_sdk_incompatible" });
  }
  if (record.moduleId !== grant.moduleRef.id || record.version !== grant.moduleRef.version) {
    throw new ModuleError({ code: "module_identity_mismatch" });
  }
  if (typeof record.mount !== "function") {
    throw new ModuleError({ code: "module_registration_invalid" });
  }
}

type PanelRecordLike = { sdkMajor: unknown; moduleId: unknown; version: unknown; mount: unknown };

function buildHandle(
  element: HTMLDivElement,
  grant: UiSessionGrant,
  instance: PanelInstance,
  dispose: () => void,
): PanelHandle {
  const handle: PanelHandle = {
    element,
    dispose,
    state: () => {
      const own = instance.getState?.();
      return own === undefined || own === null ? grant.state : own;
    },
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
