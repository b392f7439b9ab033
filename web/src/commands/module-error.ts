export interface ModuleErrorFields {
  code: string;
  message?: string | null;
  retryable?: boolean | null;
  details?: unknown;
  job_id?: string | null;
}

// The error that module panels and their host calls see, carrying the same
// five members as the native error record.
export class ModuleError extends Error {
  readonly code: string;
  readonly retryable: boolean;
  readonly details: unknown;
  readonly job_id: string | null;

  constructor(fields: ModuleErrorFields) {
    super(fields.message || fields.code);
    this.name = "ModuleError";
    this.code = fields.code;
    this.retryable = fields.retryable ?? false;
    this.details = fields.details ?? null;
    this.job_id = fields.job_id ?? null;
  }

  // A failure without a code (the framework's plain text) says nothing a
  // module can act on, so its text is dropped for a fixed code.
  static fromFailure(failure: unknown): ModuleError {
    if (failure instanceof ModuleError) {
      return failure;
    }
    if (typeof failure !== "object" || failure === null || !("code" in failure) || typeof failure.code !== "string") {
      return new ModuleError({ code: "module_call_failed" });
    }
    const record = failure as Record<string, unknown>;
    return new ModuleError({
      code: failure.code,
      message: typeof record.message === "string" ? record.message : null,
      retryable: typeof record.retryable === "boolean" ? record.retryable : null,
      details: record.details,
      job_id: typeof record.job_id === "string" ? record.job_id : null,
    });
  }
}
