import { MODULE_ID, MODULE_VERSION } from "./identity";
import { createApp } from "vue";
import type { MountContext, PanelInstance } from "../sdk/register";
import { Reader, type PanelDrag } from "./reader";
import ReaderApp from "./ReaderApp.vue";

// The panel reports ready as soon as it is drawn, before it asks the host
// for anything: an install-time probe mounts it hidden and waits for that.
export function mountReader(context: MountContext): PanelInstance {
  const reader = new Reader(context.client, context.readOnly, context.state);
  const app = createApp(ReaderApp, { reader });
  app.mount(context.element);
  void context.client
    .ready(MODULE_ID, MODULE_VERSION, context.readOnly ? null : reader.viewState())
    .then(() => reader.start())
    .catch(() => undefined);
  return {
    unmount() {
      reader.dispose();
      app.unmount();
    },
    getState: () => reader.viewState(),
    navigate: (page) => reader.navigate(page),
    refresh: () => void reader.library.reload(),
    drag: (event) => reader.drag(event as PanelDrag),
    homeDrag: (event) => reader.drag(event as PanelDrag),
    checkClipboard: () => reader.checkClipboard(),
  };
}
