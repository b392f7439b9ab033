import type { ModuleRef } from "../module-runtime/types";

export interface ModulePlan {
  base_revision: number;
  previous: Record<string, ModuleRef>;
  next: Record<string, ModuleRef>;
  download_bytes: number;
  space: { download_bytes?: number; unpacked_bytes?: number; total_bytes: number };
}

export interface PlanReview {
  token: string;
  plan: ModulePlan;
  active_jobs: number;
}

export interface OperationStatus {
  id: string;
  done: boolean;
  waiting_jobs: boolean;
  progress: { state: string; completed_bytes: number; total_bytes: number } | null;
  receipt: unknown;
  error: { message?: string } | null;
  next: Record<string, ModuleRef> | null;
}

export type PlanRequest =
  | { kind: "disable"; module_id: string; cascade: true }
  | { kind: "version"; request: { module_id: string; version: string; allow_prerelease: false }; rollback: false }
  | { kind: "refresh"; module_id: string; version: string };

export function versionRequest(moduleId: string, version: string): PlanRequest {
  return { kind: "version", request: { module_id: moduleId, version, allow_prerelease: false }, rollback: false };
}

// The other modules a switch also changes: switching off drops the modules
// of `previous` that `next` leaves out; switching on adds or changes the
// modules of `next` whose package differs. The module itself is not counted.
export function otherChanges(plan: ModulePlan, moduleId: string, switchingOff: boolean): string[] {
  if (switchingOff) {
    return Object.keys(plan.previous).filter((id) => id !== moduleId && !(id in plan.next));
  }
  return Object.entries(plan.next)
    .filter(([id, ref]) => id !== moduleId && plan.previous[id]?.archive_sha256 !== ref.archive_sha256)
    .map(([id]) => id);
}

export interface PlanLine {
  id: string;
  from: string | null;
  to: string | null;
}

// The modules whose entry differs between the two sets, those of `previous`
// first, then the new ones.
export function planLines(plan: ModulePlan): PlanLine[] {
  const ids = [...Object.keys(plan.previous), ...Object.keys(plan.next).filter((id) => !(id in plan.previous))];
  return ids
    .filter((id) => JSON.stringify(plan.previous[id] ?? null) !== JSON.stringify(plan.next[id] ?? null))
    .map((id) => ({ id, from: plan.previous[id]?.version ?? null, to: plan.next[id]?.version ?? null }));
}

const STATE_LABELS: Readonly<Record<string, string>> = {
  planned: "Ожидает запуска",
  downloading: "Загрузка",
  verified: "Пакеты проверены",
  staged: "Подготовлены файлы",
  probing: "Проверка запуска",
  prepared: "Готово к переключению",
  committed: "Набор переключён",
  ready: "Готово",
  cancelled: "Отменено",
  failed: "Ошибка",
  rolling_back: "Откат",
  rolled_back: "Восстановлен прежний набор",
};

// The label key of an operation's phase, or null for a state without one.
export function operationLabel(status: OperationStatus): string | null {
  if (status.waiting_jobs) return "Ожидание завершения задач";
  return STATE_LABELS[status.progress?.state ?? "planned"] ?? null;
}

export function operationState(status: OperationStatus): string {
  return status.progress?.state ?? "planned";
}
