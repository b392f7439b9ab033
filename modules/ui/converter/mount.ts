import { createApp } from "vue";
import { readyThenStart } from "../sdk/ready";
import type { MountContext, PanelDrag, PanelInstance } from "../sdk/register";
import { Converter } from "./converter";
import { MODULE_ID, MODULE_VERSION } from "./identity";
import ConverterApp from "./ConverterApp.vue";

// Ready is reported as soon as the panel is drawn; the host is asked for
// data only after that.
export function mountConverter(context: MountContext): PanelInstance {
  const converter = new Converter(context.client, context.readOnly);
  const app = createApp(ConverterApp, { converter });
  app.mount(context.element);
  readyThenStart(context.client, { moduleId: MODULE_ID, version: MODULE_VERSION }, null, () => converter.start());
  return {
    unmount() {
      converter.dispose();
      app.unmount();
    },
    refresh: () => void converter.start(),
    drag: (event) => converter.drag(event as PanelDrag),
    checkClipboard: () => converter.checkClipboard(),
  };
}
