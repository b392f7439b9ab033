import { ModuleError } from "../commands/module-error";

// Stand-in until the module panel runtime arrives: nothing can be mounted,
// and opening fails as it does without module services.
export function startModuleRuntime(): void {}

export async function openModulePanel(
  _container: HTMLElement,
  _moduleRef: unknown,
  _state: unknown = null,
  _readOnly = false,
  _options: { navigation?: unknown } = {},
): Promise<never> {
  throw new ModuleError({ code: "module_runtime_unconfigured" });
}
