import { ModuleError } from "../commands/module-error";
import type { Registration } from "./types";

const REGISTER_GLOBAL = "__VORLANE_REGISTER_UI_MODULE__";

// The document's own `currentScript` getter, found on its prototype chain.
function findCurrentScriptGetter(): (() => unknown) | undefined {
  for (let proto = Object.getPrototypeOf(document); proto !== null; proto = Object.getPrototypeOf(proto)) {
    const getter = Object.getOwnPropertyDescriptor(proto, "currentScript")?.get;
    if (getter) return getter;
  }
  return undefined;
}

// Taken when the page's bundle starts, before any module script runs: a
// panel runs in the same page and may replace the prototype's getter later.
const currentScriptOf = findCurrentScriptGetter();
const apply = Reflect.apply;

// The one load whose script may register now.
interface LoadInProgress {
  script: HTMLScriptElement;
  register(candidate: Registration): void;
}

let inProgress: LoadInProgress | null = null;
let installed = false;

const registrationInvalid = () => new ModuleError({ code: "module_registration_invalid" });

// The registration function routes to the load in progress, and only while
// that load's own script runs; a call from anywhere else (another panel's
// timer, a patched built-in a script calls) is refused, so no panel can
// register into another's load and receive its `mount` and client.
function register(candidate: Registration): void {
  const load = inProgress;
  if (load === null || currentScriptOf === undefined || apply(currentScriptOf, document, []) !== load.script) {
    throw registrationInvalid();
  }
  load.register(candidate);
}

// Defines the registration global once for the page's life, neither
// writable nor configurable, so that no panel can put its own function
// there and catch the next panel's registration.
export function installRegistration(): void {
  if (installed) return;
  Object.defineProperty(window, REGISTER_GLOBAL, {
    value: register,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  installed = true;
}

// Loads are serialised page-wide so that exactly one module script is
// between its start and its load event, and every module registers into its
// own load.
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
    installRegistration();
    const script = document.createElement("script");
    script.charset = "utf-8";
    // The page's content security policy admits scripts from blob URLs and
    // the page's own origin only.
    const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    let record: Registration | undefined;
    let registered = false;
    let settled = false;
    const load: LoadInProgress = {
      script,
      register: (candidate) => {
        if (registered) throw registrationInvalid();
        registered = true;
        record = candidate;
      },
    };
    inProgress = load;
    const onAbort = () => finish(() => reject(new ModuleError({ code: "module_session_closed" })));
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      if (inProgress === load) inProgress = null;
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
