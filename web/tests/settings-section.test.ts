// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createApp, defineComponent, h, nextTick } from "vue";
import PrimeVue from "primevue/config";
import ConfirmationService from "primevue/confirmationservice";
import { setInvoke } from "../src/commands/client";
import { useLocale } from "../src/i18n/locale";
import SettingsSection from "../src/settings/SettingsSection.vue";
import { IMPORT_RESOURCE_FOLDER_STORAGE_KEY, THEME_STORAGE_KEY } from "../src/settings/storage";
import { createShell, type SettingsTab } from "../src/shell/shell";
import { passThrough } from "../src/styles/pass-through";
import { installFakeInvoke, type Answer } from "./support/fake-invoke";

vi.mock("../src/module-runtime/index", () => ({ openModulePanel: vi.fn(), startModuleRuntime: vi.fn() }));

const folder = { path: { encoding: "utf8", value: "/home/u/Vorlane" }, display: "/home/u/Vorlane" };

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  await nextTick();
}

async function mountSettings(tab: SettingsTab, answers: Record<string, Answer> = {}) {
  const fake = installFakeInvoke({ working_folder: folder, cleanup_size: 1_234_567, ...answers });
  let shell!: ReturnType<typeof createShell>;
  const Root = defineComponent({
    setup() {
      shell = createShell({
        locale: useLocale(),
        elements: { workspace: () => null, readerArea: () => null, shortcutSlot: () => null, converter: () => null },
        confirmReaderFailure: () => {},
        slide: { finish: () => {}, run: (_direction, change) => change() },
      });
      return () => h("div", { class: "core-shell" }, shell.state.tab ? [h(SettingsSection, { shell })] : []);
    },
  });
  const host = document.createElement("div");
  document.body.append(host);
  const app = createApp(Root).use(PrimeVue, { unstyled: true, pt: passThrough }).use(ConfirmationService);
  app.mount(host);
  shell.openTab(tab);
  await settle();
  const query = <T extends Element>(selector: string) => host.querySelector<T>(selector);
  return { shell, fake, host, query, app };
}

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = "";
});
afterEach(() => setInvoke(null));

describe("general settings", () => {
  it("loads the working folder and keeps Apply disabled until something changes", async () => {
    const { query } = await mountSettings("general");
    expect(query<HTMLInputElement>("#working-folder")?.value).toBe("/home/u/Vorlane");
    expect(query<HTMLButtonElement>('[data-action="apply-settings"]')?.disabled).toBe(true);
  });

  it("stores the resource-folder option at once and leaves Apply disabled", async () => {
    const { query } = await mountSettings("general");
    const box = query<HTMLInputElement>("#settings-resource-folder")!;
    box.click();
    await settle();
    expect(localStorage.getItem(IMPORT_RESOURCE_FOLDER_STORAGE_KEY)).toBe("true");
    expect(query<HTMLButtonElement>('[data-action="apply-settings"]')?.disabled).toBe(true);
  });

  it("applies an edited theme on submit without moving the folder", async () => {
    const { shell, fake, query } = await mountSettings("general");
    shell.settings.state.editedTheme = "dark";
    await settle();
    const apply = query<HTMLButtonElement>('[data-action="apply-settings"]')!;
    expect(apply.disabled).toBe(false);
    query<HTMLFormElement>("form.core-general")!.requestSubmit();
    await settle();
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(shell.settings.state.savedTheme).toBe("dark");
    expect(fake.commands()).not.toContain("move_working_folder");
    expect(apply.disabled).toBe(true);
  });

  it("shows the notice for a chosen folder and the load failure's message", async () => {
    const other = { path: { encoding: "utf8", value: "/mnt/other" }, display: "/mnt/other" };
    const { query } = await mountSettings("general", { choose_working_folder: other });
    query<HTMLButtonElement>(".vl-path-field button")!.click();
    await settle();
    expect(query("form.core-general")?.textContent).toContain("Vorlane скопирует библиотеку в выбранную папку и перезапустится.");

    const failed = await mountSettings("general", {
      working_folder: () => {
        throw { code: "invalid_working_folder", message: "У профиля нет рабочей папки" };
      },
    });
    expect(failed.query('.core-settings-message[role="alert"]')?.textContent).toBe("У профиля нет рабочей папки");
    expect(failed.query<HTMLButtonElement>(".vl-path-field button")?.disabled).toBe(true);
  });
});

describe("temporary files", () => {
  it.each([
    [1_234_567, "ru", "Размер: 1,23 МБ"],
    [1_234_567, "en", "Size: 1.23 MB"],
    [0, "ru", "Размер: 0 КБ"],
  ])("%d bytes in %s read %s", async (bytes, language, text) => {
    localStorage.setItem("vorlane.locale", language);
    const { query } = await mountSettings("misc", { cleanup_size: bytes });
    expect(query('.core-library-maintenance [role="status"]')?.textContent?.replace(/\s/g, " ")).toBe(text);
  });

  it("shows a refused clean-up by its message and loads the size again", async () => {
    const { fake, query } = await mountSettings("misc", {
      cleanup: () => {
        throw { code: "core_update_prepared", message: "Запись остановлена для подготовленного обновления Core" };
      },
    });
    query<HTMLButtonElement>('[data-action="cleanup"]')!.click();
    await settle();
    expect(query(".core-library-maintenance > p")?.textContent).toBe("Запись остановлена для подготовленного обновления Core");
    expect(fake.commands().filter((command) => command === "cleanup_size")).toHaveLength(2);
  });
});

describe("settings tabs", () => {
  it("disables every tab and the remove button while locked", async () => {
    const { shell, query, host } = await mountSettings("misc");
    shell.state.locked = true;
    await settle();
    const tabs = [...host.querySelectorAll<HTMLButtonElement>(".core-settings-tabs button")];
    expect(tabs).toHaveLength(3);
    expect(tabs.every((tab) => tab.disabled)).toBe(true);
    expect(query<HTMLButtonElement>('[data-action="cleanup"]')?.disabled).toBe(true);
  });

  it("marks the open tab and the Core tab when an update is known", async () => {
    const { shell, query } = await mountSettings("general");
    shell.state.coreVersion = "0.5.0";
    await settle();
    expect(query('[data-action="main-settings"]')?.getAttribute("aria-pressed")).toBe("true");
    expect(query('[data-action="core-settings"]')?.getAttribute("aria-describedby")).toBe("core-tab-update-note");
    expect(query('[data-action="core-settings"] [data-icon="update"]')).not.toBeNull();
  });
});
