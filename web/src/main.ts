import { createApp, h } from "vue";

// The shell's panels mount inside this root; until they exist the page is an
// empty application so that the window and its loading path can be exercised.
createApp({ render: () => h("div", { class: "vl-shell" }) }).mount("#app");
