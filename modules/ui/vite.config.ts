import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import type { Plugin } from "vite";

// One build per panel (`vite build --mode reader|converter`). The host's UI
// profile admits one self-contained IIFE script and at most one style sheet,
// so everything, Vue included, goes into panel.js and all styles into
// panel.css. The out folder is the package's payload as it is signed.
const panels: Record<string, { entry: string; prefix: string }> = {
  reader: { entry: "reader/main.ts", prefix: "vlr" },
  converter: { entry: "converter/main.ts", prefix: "vlc" },
};

// The shared controls' sheet is written once with a placeholder that each
// panel's build replaces by the panel's own class prefix.
function controlsPrefix(prefix: string): Plugin {
  return {
    name: "vorlane-controls-prefix",
    enforce: "pre",
    transform(code, id) {
      if (!id.endsWith("/sdk/controls.css")) return null;
      return { code: code.replaceAll("__prefix__", prefix), map: null };
    },
  };
}

const productionDefines = {
  "process.env.NODE_ENV": JSON.stringify("production"),
  __VUE_OPTIONS_API__: "false",
  __VUE_PROD_DEVTOOLS__: "false",
  __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: "false",
};

export default defineConfig(({ mode }) => {
  const panel = mode in panels ? mode : "reader";
  const outDir = process.env.VORLANE_PANEL_OUT ?? `dist/${panel}`;
  return {
    plugins: [vue(), controlsPrefix(panels[panel].prefix)],
    // A library build leaves process.env alone, which a page has not got;
    // the tests run on Node, which has it, and keep it.
    define: mode === "test" ? {} : productionDefines,
    build: {
      outDir,
      emptyOutDir: true,
      // Panel files reach the page as text, never by URL: nothing may be
      // left as a separate asset.
      assetsInlineLimit: Number.MAX_SAFE_INTEGER,
      cssCodeSplit: false,
      minify: true,
      lib: {
        entry: resolve(import.meta.dirname, panels[panel].entry),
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
