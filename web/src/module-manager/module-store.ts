import { getCurrentScope, onScopeDispose, ref, shallowRef } from "vue";
import { invokeCommand } from "../commands/client";
import { failureMessage } from "../commands/failure";
import { useLocale } from "../i18n/locale";
import type { ModuleRow } from "../paged-list/module-row";
import { usePagedWindow, type ListPage } from "../paged-list/paged-window";
import type { CatalogAddresses } from "./catalog-address";
import type { OperationStatus, PlanRequest, PlanReview } from "./plan";

export const OPERATION_POLL_INTERVAL_MS = 100;

interface ModulePage extends ListPage<ModuleRow> {
  updates_available?: boolean;
  catalog_error?: { message?: string } | null;
}

const FALLBACK = "Не удалось выполнить операцию модулей";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The module manager's state: the managed and catalog lists, the plan on
// review and the one operation the page follows. The page decides nothing:
// every change is planned and run by the host, and the page shows its answers.
export function useModuleStore(activate: (operationId: string) => Promise<unknown>) {
  const { t } = useLocale();
  const busy = ref(false);
  const error = ref("");
  const notice = ref("");
  const review = shallowRef<PlanReview | null>(null);
  const operation = shallowRef<OperationStatus | null>(null);
  const selected = shallowRef<ModuleRow | null>(null);
  const updatesAvailable = ref(false);
  const checks = new Map<string, Promise<unknown>>();
  let alive = true;

  const fail = (failure: unknown) => {
    error.value = failureMessage(failure, t(FALLBACK));
  };

  const rows = usePagedWindow<ModuleRow>(async (cursor, signal) => {
    const page = await invokeCommand<ModulePage>("list_modules", { cursor, include: "managed" });
    if (!signal.aborted) {
      updatesAvailable.value = page.updates_available ?? false;
      const id = selected.value?.module_ref.id;
      const same = id === undefined ? undefined : page.items.find((row) => row.module_ref.id === id);
      if (same) selected.value = same;
    }
    return page;
  });

  const catalog = usePagedWindow<ModuleRow>(async (cursor) => {
    const page = await invokeCommand<ModulePage>("list_modules", { cursor, include: "catalog" });
    if (page.catalog_error) throw page.catalog_error;
    return page;
  });

  const load = async () => {
    await rows.reset(true);
    const chosen = selected.value;
    if (!chosen || rows.items.value.some((row) => row.module_ref.id === chosen.module_ref.id)) return;
    try {
      const page = await invokeCommand<ModulePage>("list_modules", { include: "managed", module_id: chosen.module_ref.id });
      if (selected.value === chosen) selected.value = page.items[0] ?? null;
    } catch {
      // the selection stays as it was
    }
  };

  const prepare = async (request: PlanRequest): Promise<PlanReview | null> => {
    if (busy.value) return null;
    busy.value = true;
    error.value = "";
    notice.value = "";
    operation.value = null;
    try {
      return await invokeCommand<PlanReview>("plan_module_update", request);
    } catch (failure) {
      fail(failure);
      return null;
    } finally {
      busy.value = false;
    }
  };

  const discard = (target: PlanReview) => {
    invokeCommand("plan_module_update", { kind: "discard", token: target.token }).catch(() => undefined);
  };

  const plan = async (request: PlanRequest) => {
    if (busy.value) return;
    if (review.value) discard(review.value);
    review.value = null;
    const next = await prepare(request);
    if (next) review.value = next;
  };

  const poll = async (id: string, showCompletion: boolean) => {
    while (alive) {
      const status = await invokeCommand<OperationStatus>("get_module_operation", id);
      if (!alive) return;
      operation.value = status;
      if (status.done) {
        if (status.error) {
          fail(status.error);
          return;
        }
        await activate(id);
        await catalog.reset(true);
        if (showCompletion) notice.value = t("Операция завершена.");
        return;
      }
      await sleep(OPERATION_POLL_INTERVAL_MS);
    }
  };

  const apply = async (afterJobs = false, target: PlanReview | null = review.value, showCompletion = true) => {
    if (!target || busy.value) return;
    busy.value = true;
    error.value = "";
    try {
      const id = await invokeCommand<string>("start_module_operation", { token: target.token, after_jobs: afterJobs });
      if (review.value === target) review.value = null;
      await poll(id, showCompletion);
    } catch (failure) {
      fail(failure);
    } finally {
      await load();
      busy.value = false;
    }
  };

  // One check runs per address pair; a second asker shares its answer.
  const sharedCheck = (addresses: CatalogAddresses): Promise<unknown> => {
    const key = JSON.stringify(addresses);
    const running = checks.get(key);
    if (running) return running;
    const check = (async () => {
      const revision = await invokeCommand("check_module_updates", addresses);
      if (alive) await Promise.all([rows.reset(true), catalog.reset(true)]);
      return revision;
    })();
    checks.set(key, check);
    check.then(
      () => checks.delete(key),
      () => checks.delete(key),
    );
    return check;
  };

  const checkCatalog = async (addresses: CatalogAddresses, quiet = false) => {
    if (!quiet) {
      busy.value = true;
      error.value = "";
      notice.value = "";
    }
    try {
      const revision = await sharedCheck(addresses);
      if (!quiet && alive) notice.value = t("Проверен подписанный каталог {revision}.", { revision });
    } catch (failure) {
      if (!quiet) fail(failure);
    } finally {
      if (!quiet) busy.value = false;
    }
  };

  const remove = async (row: ModuleRow) => {
    busy.value = true;
    error.value = "";
    try {
      await invokeCommand("remove_module", row.module_ref.id);
      selected.value = null;
      notice.value = t("Исполняемые файлы модуля удалены. Словари сохранены.");
      await load();
    } catch (failure) {
      fail(failure);
    } finally {
      busy.value = false;
    }
  };

  const cancel = async () => {
    const shown = operation.value;
    if (!shown) return;
    try {
      await invokeCommand("cancel_module_operation", shown.id);
    } catch (failure) {
      fail(failure);
    }
  };

  const dispose = () => {
    alive = false;
  };
  if (getCurrentScope()) onScopeDispose(dispose);

  return {
    rows, catalog, busy, error, notice, review, operation, selected, updatesAvailable,
    load, prepare, plan, discard, apply, checkCatalog, remove, cancel, dispose,
  };
}

export type ModuleStore = ReturnType<typeof useModuleStore>;
