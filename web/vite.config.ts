import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

export default defineConfig({
  plugins: [vue()],
  // The module catalog address the build names (VORLANE_MODULE_CATALOG), or
  // none.
  define: {
    __VORLANE_CATALOG_URL__: JSON.stringify(process.env.VORLANE_CATALOG_URL || null),
  },
  // The desktop layer serves the built files from its own scheme, so every
  // asset must be addressed relative to the page rather than to a host root.
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Icons stay files: the page's policy admits images from its own origin
    // only, so a data: address in the style sheet would not load.
    assetsInlineLimit: 0,
  },
  test: {
    // The modules under test are plain TypeScript; the few browser facilities
    // they touch (storage, window events) are stubbed per test.
    environment: "node",
    include: ["tests/**/*.test.ts"],
    reporters: ["default", "./tests/support/count-reporter.ts"],
  },
});
