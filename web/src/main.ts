import { createApp } from "vue";
import PrimeVue from "primevue/config";
import ConfirmationService from "primevue/confirmationservice";
import App from "./App.vue";
import { setInvoke } from "./commands/client";
import { startModuleRuntime } from "./module-runtime/index";
import { desktopBridge } from "./shell/bridge";
import { passThrough } from "./styles/pass-through";
import "./styles/index.css";

// The command channel goes in first: the runtime starts polling for probe
// sessions as soon as it runs.
const bridge = desktopBridge();
if (bridge !== null) setInvoke((command, args) => bridge.invoke(command, args));
startModuleRuntime();

createApp(App).use(PrimeVue, { unstyled: true, pt: passThrough }).use(ConfirmationService).mount("#app");
