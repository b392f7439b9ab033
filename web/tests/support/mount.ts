import { createApp, nextTick, type App, type VNode } from "vue";
import { flush } from "./invoke-mock";

let mounted: App | null = null;

// Mounts one component tree into the document; the previous one is taken
// down first, and `unmountAll` ends the last.
export function mountTree(render: () => VNode, setup: (app: App) => void = () => undefined): HTMLElement {
  unmountAll();
  const root = document.createElement("div");
  document.body.appendChild(root);
  const app = createApp({ render });
  setup(app);
  app.mount(root);
  mounted = app;
  return root;
}

export function unmountAll(): void {
  mounted?.unmount();
  mounted = null;
}

// Lets promise chains, timers of 0 ms and renders run out.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await flush(10);
    await nextTick();
  }
}
