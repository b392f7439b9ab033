import type { PanelInstance } from "../../../web/src/module-runtime/types";
import type { PanelClient } from "./client";

// The mount context the page's module runtime hands a panel.
export interface MountContext {
  element: HTMLDivElement;
  navigation: unknown;
  client: PanelClient;
  state: unknown;
  readOnly: boolean;
  signal: AbortSignal;
}

// A drag of files over the window, as the shell hands it to a panel.
export interface PanelDrag {
  type: "enter" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

// What `mount` gives back, as the page's runtime reads it.
export type { PanelInstance } from "../../../web/src/module-runtime/types";

export interface PanelDefinition {
  moduleId: string;
  version: string;
  mount(context: MountContext): PanelInstance | Promise<PanelInstance>;
}

const REGISTER_GLOBAL = "__VORLANE_REGISTER_UI_MODULE__";

// A panel script registers itself once while it loads; the function exists
// only for that moment.
export function registerPanel(definition: PanelDefinition): void {
  const register = (globalThis as Record<string, unknown>)[REGISTER_GLOBAL];
  if (typeof register !== "function") return;
  register({ sdkMajor: 1, moduleId: definition.moduleId, version: definition.version, mount: definition.mount });
}

export interface ArticleHandle {
  element: HTMLDivElement;
  root: ShadowRoot;
  dispose(): void;
}

type RenderArticle = (target: Element, article: { html: string; stylesheet?: string | null }) => ArticleHandle;

// Articles are drawn only by the runtime's own box (a shadow root inside a
// contained wrapper), never by the panel itself.
export function renderArticle(target: Element, article: { html: string; stylesheet?: string | null }): ArticleHandle {
  const runtime = (globalThis as Record<string, unknown>).__VORLANE_MODULE_RUNTIME__ as
    | { renderArticle?: RenderArticle }
    | undefined;
  if (typeof runtime?.renderArticle !== "function") throw new Error("module_runtime_missing");
  return runtime.renderArticle(target, article);
}
