import { ModuleError } from "../commands/module-error";
import type { Registration } from "./types";

const REGISTER_GLOBAL = "__VORLANE_REGISTER_UI_MODULE__";

type GlobalSlot = Record<string, unknown>;

// Loads are serialised page-wide so that exactly one module script is
// between installing the registration function and its load event, and every
// module registers into its own load.
let scriptChain: Promise<unknown> = Promise.resolve();

export function loadModuleScript(text: string, signal?: AbortSignal): Promise<Registration> {
  const load = scriptChain.then(() => loadOne(text, signal));
  scriptChain = load.catch(() => undefined);
  return load;
}

function loadOne(text: string, signal?: AbortSignal): Promise<Registration> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new ModuleError({ code: "module_session_closed" }));
      return;
    }
    const slot = window as unknown as GlobalSlot;
    const hadPrevious = Object.hasOwn(slot, REGISTER_GLOBAL);
    const previous = slot[REGISTER_GLOBAL];
    const script = document.createElement("script");
    script.charset = "utf-8";
    // The page's content security policy admits scripts from blob URLs and
    // the page's own origin only.
    const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    let record: Registration | undefined;
    let registered = false;
    let settled = false;
    slot[REGISTER_GLOBAL] = (candidate: Registration) => {
      if (registered) {
        throw new ModuleError({ code: "module_registration_invalid" });
      }
      registered = true;
      record = candidate;
    };
    const onAbort = () => finish(() => reject(new ModuleError({ code: "module_session_closed" })));
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      if (hadPrevious) slot[REGISTER_GLOBAL] = previous;
      else delete slot[REGISTER_GLOBAL];
      signal?.removeEventListener("abort", onAbort);
      script.remove();
      URL.revokeObjectURL(url);
      outcome();
    };
    script.addEventListener("load", () =>
      finish(() =>
        registered ? resolve(record as Registration) : reject(new ModuleError({ code: "module_registration_missing" })),
      ),
    );
    script.addEventListener("error", () => finish(() => reject(new ModuleError({ code: "module_script_failed" }))));
    signal?.addEventListener("abort", onAbort, { once: true });
    script.src = url;
    document.head.appendChild(script);
  });
}
