import { MODULE_ID, MODULE_VERSION } from "./identity";
import { createApp } from "vue";
import type { MountContext, PanelInstance } from "../sdk/register";
import { Converter, type PanelDrag } from "./converter";
import ConverterApp from "./ConverterApp.vue";

// Ready is reported as soon as the panel is drawn; the host is asked for
// data only after that.
export function mountConverter(context: MountContext): PanelInstance {
  const converter = new Converter(context.client, context.readOnly);
  const app = createApp(ConverterApp, { converter });
  app.mount(context.element);
  void context.client
    .ready(MODULE_ID, MODULE_VERSION, null)
    .then(() => converter.start())
    .catch(() => undefined);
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
