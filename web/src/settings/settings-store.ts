import { computed, reactive } from "vue";
import { invokeCommand } from "../commands/client";
import { failureMessage } from "../commands/failure";
import { setLocale, type Locale, type LocaleHandle } from "../i18n/locale";
import { formatSizeLabel } from "./size-label";
import {
  readImportEncoding,
  readImportResourceFolder,
  readTheme,
  storeImportEncoding,
  storeImportResourceFolder,
  storeTheme,
  type Theme,
} from "./storage";

export interface NativePath {
  encoding: string;
  value: string;
}

export interface PathChoice {
  path: NativePath;
  display: string;
}

interface CleanupReply {
  removed_versions: number;
  removed_staging: number;
}

export interface SettingsState {
  savedTheme: Theme;
  editedTheme: Theme;
  savedEncoding: string;
  editedEncoding: string;
  editedLanguage: Locale;
  askResourceFolder: boolean;
  savedFolder: PathChoice | null;
  chosenFolder: PathChoice | null;
  applying: boolean;
  choosing: boolean;
  message: string;
  sizeBytes: number | null;
  sizeLoading: boolean;
  cleaning: boolean;
  cleanupResult: string;
}

// Kept by the shell for the page's lifetime, so unapplied edits survive
// leaving a tab. Nothing but the resource-folder option is stored before
// Apply.
export function createSettingsStore({ locale, t }: LocaleHandle) {
  const theme = readTheme();
  const encoding = readImportEncoding();
  const state = reactive<SettingsState>({
    savedTheme: theme,
    editedTheme: theme,
    savedEncoding: encoding,
    editedEncoding: encoding,
    editedLanguage: locale.value,
    askResourceFolder: readImportResourceFolder(),
    savedFolder: null,
    chosenFolder: null,
    applying: false,
    choosing: false,
    message: "",
    sizeBytes: null,
    sizeLoading: false,
    cleaning: false,
    cleanupResult: "",
  });

  // Two records of one folder are compared by their encoded value; the
  // display text may differ between them.
  const folderChanged = computed(
    () => state.chosenFolder !== null && state.chosenFolder.path.value !== state.savedFolder?.path.value,
  );
  const dirty = computed(
    () =>
      folderChanged.value ||
      state.editedLanguage !== locale.value ||
      state.editedTheme !== state.savedTheme ||
      state.editedEncoding !== state.savedEncoding,
  );
  const sizeLabel = computed(() => formatSizeLabel(state.sizeBytes, state.sizeLoading, locale.value, t));

  async function loadWorkingFolder(): Promise<void> {
    try {
      const folder = await invokeCommand<PathChoice>("working_folder");
      state.savedFolder = folder;
      state.chosenFolder = folder;
    } catch (failure) {
      state.message = failureMessage(failure, t("Не удалось загрузить рабочую папку"));
    }
  }

  async function chooseFolder(): Promise<void> {
    if (state.applying || state.choosing || state.savedFolder === null) return;
    state.choosing = true;
    state.message = "";
    try {
      const picked = await invokeCommand<PathChoice | null>("choose_working_folder");
      if (picked !== null) state.chosenFolder = picked;
    } catch (failure) {
      state.message = failureMessage(failure, t("Не удалось выбрать рабочую папку"));
    }
    state.choosing = false;
  }

  async function apply(): Promise<void> {
    if (state.applying || state.choosing || !dirty.value) return;
    state.message = "";
    state.applying = true;
    let moved = false;
    try {
      storeTheme(state.editedTheme);
      storeImportEncoding(state.editedEncoding);
      state.savedTheme = state.editedTheme;
      state.savedEncoding = state.editedEncoding;
      if (state.editedLanguage !== locale.value) setLocale(state.editedLanguage);
      if (folderChanged.value && state.chosenFolder !== null) {
        moved = (await invokeCommand<boolean>("move_working_folder", state.chosenFolder.path)) === true;
      }
      if (moved) {
        // The program restarts and this page ends with it.
        await invokeCommand("restart_core");
        return;
      }
      state.chosenFolder = state.savedFolder;
    } catch (failure) {
      state.message = moved
        ? t("Рабочая папка сохранена. Закройте и снова откройте Vorlane.")
        : failureMessage(failure, t("Не удалось применить настройки"));
    }
    state.applying = false;
  }

  function setAskResourceFolder(ask: boolean): void {
    state.askResourceFolder = ask;
    storeImportResourceFolder(ask);
  }

  async function loadSize(): Promise<void> {
    if (state.sizeLoading) return;
    state.sizeLoading = true;
    try {
      const bytes = await invokeCommand<unknown>("cleanup_size");
      // A reply that is not a byte count is shown as no size, not as "NaN".
      state.sizeBytes = typeof bytes === "number" && Number.isFinite(bytes) && bytes >= 0 ? bytes : null;
    } catch {
      state.sizeBytes = null;
    }
    state.sizeLoading = false;
  }

  async function cleanUp(): Promise<void> {
    if (state.cleaning || state.sizeLoading) return;
    state.cleaning = true;
    state.cleanupResult = "";
    try {
      const reply = await invokeCommand<CleanupReply>("cleanup");
      state.cleanupResult = t("Удалено версий: {versions}, временных папок: {folders}.", {
        versions: reply.removed_versions,
        folders: reply.removed_staging,
      });
    } catch (failure) {
      state.cleanupResult = failureMessage(failure, t("Не удалось удалить временные файлы"));
    }
    await loadSize();
    state.cleaning = false;
  }

  return { state, folderChanged, dirty, sizeLabel, loadWorkingFolder, chooseFolder, apply, setAskResourceFolder, loadSize, cleanUp };
}
