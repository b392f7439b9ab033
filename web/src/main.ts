import { createApp } from "vue";
import PrimeVue from "primevue/config";
import ConfirmationService from "primevue/confirmationservice";
import App from "./App.vue";
import { takeDesktopChannel } from "./commands/client";
import { startModuleRuntime } from "./module-runtime/index";
import { passThrough } from "./styles/pass-through";
import "./styles/index.css";

// The command channel goes in first, and out of the page's globals before
// any module panel's script can run; the runtime starts polling for probe
// sessions as soon as it runs.
takeDesktopChannel();
startModuleRuntime();

createApp(App).use(PrimeVue, { unstyled: true, pt: passThrough }).use(ConfirmationService).mount("#app");
