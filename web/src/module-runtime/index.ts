// The module panel runtime: turns an installed UI module into a live panel.
//
// Page globals offered to module panels (installed only inside the
// application window):
// - `__VORLANE_MODULE_RUNTIME__`: a frozen object with
//   - `renderArticle(target, {html, stylesheet})`: the one way to show a
//     dictionary article (an `open_entry` reply) in a panel. The article is
//     drawn in its own shadow root inside a contained box, so its HTML and CSS
//     cannot reach the shell: its style sheet applies to the article alone,
//     its ids never become page globals, and `position: fixed` is clipped to
//     the article's box. Resolves nothing; returns `{element, root, dispose}`
//     where `root` is the article's shadow root (for link clicks and media).
// - `__VORLANE_REGISTER_UI_MODULE__`: defined once, before any module script
//   runs; a module's script calls it once, while it runs, with
//   `{sdkMajor: 1, moduleId, version, mount}`.
// Neither global can be replaced or removed. Opening a panel is the shell's
// alone (`openModulePanel`, not on any global): a panel that could open
// sessions could open any installed module writable, past its own grant.
import { desktopChannel, invokePanelCommand, panelChannel, type PanelChannel } from "../commands/client";
import { createSessionBridge } from "../module-host/session-bridge";
import { renderArticle } from "./article";
import { mountModulePanel } from "./mount";
import { installRegistration } from "./script-loader";
import type { ModulePayload, ModuleRef, PanelHandle, UiSessionGrant } from "./types";

export { renderArticle, type ArticleContent, type ArticleHandle } from "./article";
export { loadModuleScript } from "./script-loader";
export { mountModulePanel, READY_TIMEOUT_MS, type MountOptions } from "./mount";
export type { ModuleRef, PanelHandle, PanelInstance, Registration, UiSessionGrant, MountContext } from "./types";

export const PROBE_POLL_INTERVAL_MS = 100;

export interface OpenOptions {
  navigation?: unknown;
}

function payloadLoader(panel: PanelChannel, session: string): () => Promise<ModulePayload> {
  return () => invokePanelCommand<ModulePayload>(panel, "module_ui_payload", session);
}

export async function openModulePanel(
  host: Element,
  moduleRef: ModuleRef,
  state: unknown = null,
  readOnly = false,
  options: OpenOptions = {},
): Promise<PanelHandle> {
  // The session is bound to this panel's own channel from its opening on.
  const panel = panelChannel();
  const grant = await invokePanelCommand<UiSessionGrant>(panel, "module_open_ui", {
    module_ref: moduleRef,
    read_only: readOnly,
    state,
  });
  return mountModulePanel(host, grant, createSessionBridge(grant, panel), payloadLoader(panel, grant.session), {
    navigation: options?.navigation,
  });
}

let started = false;

// Installs the two globals and serves the host's probe sessions: a probe
// grant is mounted hidden, and disposed again once its handshake finished or
// failed. Only inside the application window, once the command client holds
// the desktop layer's channel.
export function startModuleRuntime(): void {
  if (started || desktopChannel() === null) {
    return;
  }
  started = true;
  installRegistration();
  Object.defineProperty(window, "__VORLANE_MODULE_RUNTIME__", {
    value: Object.freeze({ renderArticle }),
    configurable: false,
    writable: false,
  });
  const container = document.createElement("div");
  container.className = "module-probes";
  container.setAttribute("aria-hidden", "true");
  document.body.appendChild(container);
  const probes = new Map<string, AbortController>();
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const probe = (grant: UiSessionGrant, panel: PanelChannel) => {
    const controller = new AbortController();
    probes.set(grant.session, controller);
    mountModulePanel(container, grant, createSessionBridge(grant, panel), payloadLoader(panel, grant.session), {
      hidden: true,
      signal: controller.signal,
    })
      .then(
        (handle) => handle.dispose(),
        () => undefined,
      )
      .catch(() => undefined)
      .finally(() => {
        if (probes.get(grant.session) === controller) probes.delete(grant.session);
      });
  };
  const poll = async () => {
    try {
      // The grants handed out are bound to the channel that asked for them.
      const panel = panelChannel();
      const grants = await invokePanelCommand<UiSessionGrant[]>(panel, "module_probe_requests");
      for (const grant of Array.isArray(grants) ? grants : []) {
        if (!stopped && !probes.has(grant.session)) probe(grant, panel);
      }
    } catch {
      // the next poll asks again
    }
    if (!stopped) timer = setTimeout(poll, PROBE_POLL_INTERVAL_MS);
  };
  window.addEventListener(
    "pagehide",
    () => {
      stopped = true;
      clearTimeout(timer);
      for (const controller of probes.values()) controller.abort();
      probes.clear();
      container.remove();
    },
    { once: true },
  );
  void poll();
}
