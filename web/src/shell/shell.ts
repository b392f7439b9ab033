import { reactive } from "vue";
import { invokeCommand } from "../commands/client";
import { failureMessage } from "../commands/failure";
import type { LocaleHandle } from "../i18n/locale";
import { openModulePanel } from "../module-runtime/index";
import { createSettingsStore } from "../settings/settings-store";
import { desktopBridge, type DropEvent } from "./bridge";
import { routeDrag, type PanelDrag } from "./drag-routing";
import { createPageSlide, type PageSlide } from "./page-slide";
import { pageIndex, type PageId, type ReaderPage } from "./pages";

export interface ModuleRef {
  id: string;
  version: string;
  target: string;
  archive_sha256: string;
}

// What the shell uses of a mounted panel.
export interface PanelHandle {
  dispose(): unknown;
  state(): unknown;
  // Through the panel's own channel, the only one its session answers.
  keepState(): Promise<void>;
  closeSession(): Promise<void>;
  navigate?: (page: string) => void;
  drag?: (drag: PanelDrag) => void;
  homeDrag?: (drag: PanelDrag) => void;
  checkClipboard?: () => void;
  grant: { session: string; moduleRef: unknown };
}

export interface ConverterControls {
  drag(drag: PanelDrag): void;
  checkClipboard(): void;
}

export interface CoreStatus {
  version: string;
  configured: boolean;
  online: boolean;
}

export type SettingsTab = "general" | "misc" | "modules" | "core";

export interface ShellState {
  readerPage: ReaderPage;
  converterShown: boolean;
  converterMounted: boolean;
  converterRef: ModuleRef | null;
  converterGeneration: number;
  readerReady: boolean;
  readerLoading: boolean;
  readerNavigates: boolean;
  error: string;
  tab: SettingsTab | null;
  locked: boolean;
  coreStatus: CoreStatus | null;
  // Undefined until the release channel has answered.
  coreVersion: string | null | undefined;
  coreCheckError: string;
  moduleUpdates: boolean;
}

export interface ShellElements {
  workspace(): HTMLElement | null;
  readerArea(): HTMLElement | null;
  shortcutSlot(): HTMLElement | null;
  converter(): ConverterControls | null;
}

export interface ShellOptions {
  locale: LocaleHandle;
  elements: ShellElements;
  // Shows the reader's start-up failure with a way to the module settings.
  confirmReaderFailure(message: string, openModules: () => void): void;
  slide?: PageSlide;
}

export type Shell = ReturnType<typeof createShell>;

function disposeQuietly(handle: PanelHandle): void {
  try {
    const done = handle.dispose() as Promise<unknown> | undefined;
    if (done && typeof done.then === "function") done.then(undefined, () => {});
  } catch {
    // A module that fails to unmount must not keep the shell from going on.
  }
}

export function createShell(options: ShellOptions) {
  const { locale, elements } = options;
  const { t } = locale;
  const slide = options.slide ?? createPageSlide(elements.workspace);
  const settings = createSettingsStore(locale);
  const state = reactive<ShellState>({
    readerPage: "home",
    converterShown: false,
    converterMounted: false,
    converterRef: null,
    converterGeneration: 0,
    readerReady: false,
    readerLoading: false,
    readerNavigates: false,
    error: "",
    tab: null,
    locked: false,
    coreStatus: null,
    coreVersion: undefined,
    coreCheckError: "",
    moduleUpdates: false,
  });
  // Panel handles stay out of the reactive state: they are live objects of
  // the module runtime.
  let reader: PanelHandle | null = null;
  let mounted = false;
  let chain: Promise<unknown> = Promise.resolve();
  const unlisteners: Array<() => void> = [];

  // Runtime errors carry their code as the message; the page shows no codes.
  function readerFailureText(failure: unknown): string {
    const fallback = t("Не удалось открыть модуль читалки");
    const text = failureMessage(failure, fallback);
    const code = typeof failure === "object" && failure !== null ? (failure as { code?: unknown }).code : undefined;
    return text === code ? fallback : text;
  }

  function forgetReader(): PanelHandle | null {
    const current = reader;
    reader = null;
    state.readerReady = false;
    state.readerNavigates = false;
    return current;
  }

  async function openReader(reference: ModuleRef): Promise<boolean> {
    const area = elements.readerArea();
    const slot = elements.shortcutSlot();
    if (area === null || slot === null) return false;
    const candidate = document.createElement("div");
    candidate.className = "core-reader-candidate";
    area.append(candidate);
    const shortcuts = document.createElement("div");
    shortcuts.className = "core-shortcuts";
    shortcuts.hidden = true;
    slot.append(shortcuts);
    const removeElements = () => {
      candidate.remove();
      shortcuts.remove();
    };
    const navigation = {
      element: shortcuts,
      showHome: () => void requestReaderPage("home", false),
      showDictionaries: () => void requestReaderPage("dictionaries", false),
    };
    let opened: PanelHandle;
    try {
      opened = (await openModulePanel(candidate, reference, reader?.state() ?? null, false, { navigation })) as PanelHandle;
    } catch (failure) {
      removeElements();
      throw failure;
    }
    const handle: PanelHandle = {
      ...opened,
      dispose: () => {
        try {
          return opened.dispose();
        } finally {
          removeElements();
        }
      },
    };
    if (!mounted) {
      disposeQuietly(handle);
      return false;
    }
    const previous = reader;
    reader = handle;
    // The opened panel's holder fills the reader area (the panel's own root
    // sizes itself to it).
    candidate.className = "core-reader-panel";
    shortcuts.hidden = false;
    handle.navigate?.(state.readerPage);
    state.readerNavigates = typeof handle.navigate === "function";
    if (previous !== null) disposeQuietly(previous);
    state.readerReady = true;
    checkClipboard();
    return true;
  }

  async function replaceReader(): Promise<boolean> {
    const reference = await invokeCommand<ModuleRef | null>("module_reader");
    if (!mounted) return false;
    if (reference === null) {
      const current = forgetReader();
      if (current !== null) {
        disposeQuietly(current);
        await current.closeSession();
      }
      return true;
    }
    if (reader !== null && JSON.stringify(reference) === JSON.stringify(reader.grant.moduleRef)) return true;
    return openReader(reference);
  }

  async function reloadOnce(interactive: boolean): Promise<boolean> {
    if (!mounted) return false;
    state.readerLoading = true;
    state.error = "";
    try {
      return await replaceReader();
    } catch (failure) {
      if (!mounted) return false;
      const text = readerFailureText(failure);
      if (interactive) options.confirmReaderFailure(text, () => openTab("modules"));
      else state.error = text;
      return false;
    } finally {
      state.readerLoading = false;
    }
  }

  // Reloads run one after another; a failed one does not stop the next.
  function reloadReader(interactive: boolean): Promise<boolean> {
    const run = chain.then(() => reloadOnce(interactive));
    chain = run.catch(() => false);
    return run;
  }

  function shownPage(): PageId {
    return state.converterShown ? "converter" : state.readerPage;
  }

  function showPage(page: PageId, animated: boolean): void {
    slide.finish();
    const change = () => {
      state.tab = null;
      state.converterShown = page === "converter";
      if (page === "converter") {
        state.converterMounted = true;
        return;
      }
      state.readerPage = page;
      reader?.navigate?.(page);
    };
    if (!animated || state.tab !== null) {
      change();
      return;
    }
    slide.run(pageIndex(page) - pageIndex(shownPage()), change);
  }

  async function requestReaderPage(page: ReaderPage, animated: boolean): Promise<void> {
    if (reader === null && !(await reloadReader(true))) return;
    if (state.readerReady) showPage(page, animated);
    else openTab("modules");
  }

  function openTab(tab: SettingsTab): void {
    slide.finish();
    state.converterShown = false;
    state.tab = tab;
    if (tab === "core" && state.coreStatus !== null) void refreshCoreStatus(false);
    if (tab === "general" && settings.state.savedFolder === null) void settings.loadWorkingFolder();
    if (tab === "misc" && !settings.state.cleaning) void settings.loadSize();
  }

  function openSettings(): void {
    openTab(state.readerReady ? "general" : "misc");
  }

  async function refreshConverter(): Promise<void> {
    let reference: ModuleRef | null = null;
    try {
      reference = await invokeCommand<ModuleRef | null>("module_converter");
    } catch {
      reference = null;
    }
    state.converterRef = reference ?? null;
    if (state.converterRef === null) state.converterShown = false;
  }

  async function refreshCoreStatus(check: boolean): Promise<void> {
    try {
      const status = await invokeCommand<CoreStatus>("core_update_status");
      state.coreStatus = status;
      if (check && status.configured && status.online) {
        state.coreVersion = await invokeCommand<string | null>("check_core_update");
      }
    } catch (failure) {
      state.coreCheckError = failureMessage(failure, t("Не удалось проверить обновление Основы"));
    }
  }

  // Called by the module manager after an operation changed the active set.
  async function activate(operationId: string): Promise<void> {
    if (await reloadReader(false)) {
      await refreshConverter();
      state.converterGeneration += 1;
      return;
    }
    await invokeCommand("rollback_module_activation", operationId);
    await reloadReader(false);
    throw new Error(t("Новая панель не открылась; восстановлен предыдущий набор модулей"));
  }

  function checkClipboard(): void {
    if (state.locked || state.tab !== null) return;
    if (state.converterShown) elements.converter()?.checkClipboard();
    else reader?.checkClipboard?.();
  }

  function handleDrag(event: DropEvent): void {
    const routed = routeDrag(event, {
      settingsOpen: state.tab !== null,
      locked: state.locked,
      page: shownPage(),
      platform: navigator.platform,
      pixelRatio: window.devicePixelRatio,
    });
    if (routed === null) return;
    if (routed.target === "converter") elements.converter()?.drag(routed.drag);
    else if (routed.target === "reader") reader?.drag?.(routed.drag);
    else reader?.homeDrag?.(routed.drag);
  }

  async function donate(): Promise<void> {
    try {
      await invokeCommand("open_donation", locale.locale.value);
    } catch (failure) {
      state.error = failureMessage(failure, t("Не удалось открыть ссылку"));
    }
  }

  async function saveState(): Promise<void> {
    if (reader === null) return;
    await reader.keepState();
  }

  // The Core installation restarts the program; until then no panel may
  // hold the profile.
  async function beforeInstall(): Promise<void> {
    state.converterShown = false;
    state.converterMounted = false;
    await saveState();
    const current = forgetReader();
    if (current === null) return;
    disposeQuietly(current);
    await current.closeSession();
  }

  function onWindowFocus(): void {
    checkClipboard();
  }

  // A subscription that arrives after the shell went away is cancelled at once.
  function keep(subscription: Promise<() => void>): void {
    subscription.then(
      (unlisten) => (mounted ? unlisteners.push(unlisten) : unlisten()),
      () => {},
    );
  }

  async function start(): Promise<void> {
    mounted = true;
    void refreshCoreStatus(true);
    window.addEventListener("focus", onWindowFocus);
    const bridge = desktopBridge();
    if (bridge !== null) {
      keep(bridge.window.onFocusChanged((focused) => focused && checkClipboard()));
      keep(bridge.window.onDragDropEvent(handleDrag));
    }
    const opened = await reloadReader(true);
    if (!mounted) return;
    if (opened) {
      if (!state.readerReady && state.tab === null && !state.converterShown) openTab("modules");
      // A new Core counts as healthy only once the page could open its reader.
      await invokeCommand("confirm_core_health").catch(() => {});
    }
    await refreshConverter();
  }

  function stop(): void {
    for (const unlisten of unlisteners.splice(0)) unlisten();
    window.removeEventListener("focus", onWindowFocus);
    slide.finish();
    mounted = false;
    const current = forgetReader();
    if (current !== null) disposeQuietly(current);
  }

  return {
    state,
    settings,
    start,
    stop,
    reloadReader,
    requestReaderPage,
    showPage,
    openTab,
    openSettings,
    activate,
    checkClipboard,
    handleDrag,
    donate,
    saveState,
    beforeInstall,
    refreshConverter,
  };
}
