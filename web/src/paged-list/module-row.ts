import type { ModuleRef } from "../module-runtime/types";

export interface ErrorRecord {
  code?: string;
  message?: string;
}

// A module row as the host lists it.
export interface ModuleRow {
  module_ref: ModuleRef;
  active: boolean;
  status?: string;
  publisher?: string;
  blocked: ErrorRecord | null;
  provides?: unknown;
  update_available: boolean;
  update_version: string | null;
  description?: string;
  removable: boolean;
}
