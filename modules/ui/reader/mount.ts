import { createApp } from "vue";
import { readyThenStart } from "../sdk/ready";
import { readViewState } from "../sdk/view-state";
import type { MountContext, PanelDrag, PanelInstance } from "../sdk/register";
import { Reader } from "./reader";
import { MODULE_ID, MODULE_VERSION } from "./identity";
import ReaderApp from "./ReaderApp.vue";

// The panel reports ready as soon as it is drawn, before it asks the host
// for anything: an install-time probe mounts it hidden and waits for that.
export function mountReader(context: MountContext): PanelInstance {
  const reader = new Reader(context.client, context.readOnly, context.state);
  const app = createApp(ReaderApp, { reader });
  app.mount(context.element);
  // The host keeps what the panel was opened with until the panel saves anew.
  const state = context.readOnly ? null : readViewState(context.state);
  readyThenStart(context.client, { moduleId: MODULE_ID, version: MODULE_VERSION }, state, () => reader.start());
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
