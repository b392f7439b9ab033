import { nextTick } from "vue";

export const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

interface Transition {
  finished: Promise<void>;
  ready: Promise<void>;
  updateCallbackDone: Promise<void>;
  skipTransition(): void;
}

type StartTransition = (update: () => Promise<void>) => Transition;

export interface PageSlide {
  // Ends a running slide at once; its change is applied only if it still is
  // the newest one.
  finish(): void;
  run(direction: number, change: () => void): void;
}

export function createPageSlide(workspace: () => HTMLElement | null): PageSlide {
  let current: Transition | null = null;
  let marked: HTMLElement | null = null;

  function unmark(): void {
    marked?.removeAttribute("data-page-slide");
    marked = null;
  }

  function finish(): void {
    const running = current;
    current = null;
    running?.skipTransition();
    unmark();
  }

  function run(direction: number, change: () => void): void {
    const start = (document as { startViewTransition?: StartTransition }).startViewTransition;
    const reduced = window.matchMedia?.(REDUCED_MOTION_QUERY).matches ?? false;
    if (direction === 0 || reduced || typeof start !== "function") {
      change();
      return;
    }
    marked = workspace();
    marked?.setAttribute("data-page-slide", direction > 0 ? "forward" : "backward");
    let transition: Transition | null = null;
    transition = start.call(document, async () => {
      if (current === transition) change();
      await nextTick();
    });
    current = transition;
    // A skipped transition rejects these; the slide simply ends.
    transition.ready.catch(() => {});
    transition.updateCallbackDone.catch(() => {});
    void transition.finished
      .catch(() => {})
      .then(() => {
        if (current !== transition) return;
        current = null;
        unmark();
      });
  }

  return { finish, run };
}
