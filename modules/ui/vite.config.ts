import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

// One build per panel (`vite build --mode reader|converter`). The host's UI
// profile admits one self-contained IIFE script and at most one style sheet,
// so everything, Vue included, goes into panel.js and all styles into
// panel.css. The out folder is the package's payload as it is signed.
const panels: Record<string, string> = {
  reader: "reader/main.ts",
  converter: "converter/main.ts",
};

export default defineConfig(({ mode }) => {
  const panel = mode in panels ? mode : "reader";
  const outDir = process.env.VORLANE_PANEL_OUT ?? `dist/${panel}`;
  return {
    plugins: [vue()],
    define: {
      "process.env.NODE_ENV": JSON.stringify("production"),
      __VUE_OPTIONS_API__: "false",
      __VUE_PROD_DEVTOOLS__: "false",
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: "false",
    },
    build: {
      outDir,
      emptyOutDir: true,
      // Panel files reach the page as text, never by URL: nothing may be
      // left as a separate asset.
      assetsInlineLimit: Number.MAX_SAFE_INTEGER,
      cssCodeSplit: false,
      minify: true,
      lib: {
        entry: resolve(import.meta.dirname, panels[panel]),
        name: "VorlanePanel",
        formats: ["iife"],
        fileName: () => "panel.js",
        cssFileName: "panel",
      },
    },
    test: {
      environment: "happy-dom",
      include: ["tests/**/*.test.ts"],
    },
  };
});
