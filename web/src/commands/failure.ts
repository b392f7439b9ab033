// Failures are shown by the native message when there is one; anything else
// (the framework's plain text, a thrown value) gets the action's own text, and
// codes are never shown.
export function failureMessage(failure: unknown, fallback: string): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const message = failure.message;
    if (typeof message === "string" && message !== "") {
      return message;
    }
  }
  return fallback;
}
