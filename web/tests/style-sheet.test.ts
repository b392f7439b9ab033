import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

describe("style sheet", () => {
  it("the dark theme redefines every colour token except the three shared ones", () => {
    const css = readFileSync(new URL("../src/styles/tokens.css", import.meta.url), "utf8");
    const block = (selector: string) => css.slice(css.indexOf(selector), css.indexOf("}", css.indexOf(selector)));
    const names = (text: string) => new Set([...text.matchAll(/(--vl-[a-z-]+):/g)].map((match) => match[1]));
    const light = names(block(':root,\n[data-theme="light"]'));
    const dark = names(block('[data-theme="dark"] {'));
    const shared = ["--vl-accent", "--vl-accent-hover", "--vl-attention", "--vl-attention-hover", "--vl-download"];
    const sizes = ["--vl-action-size", "--vl-input-button-size"];
    expect(light.size).toBe(20);
    for (const name of light) expect(dark.has(name), name).toBe(!shared.includes(name) && !sizes.includes(name));
  });

  it("sizes the module lists from the rows they count and keeps the browser from moving them", () => {
    const css = ["components.css", "settings.css", "module-manager.css"]
      .map((file) => readFileSync(new URL(`../src/styles/${file}`, import.meta.url), "utf8"))
      .join("\n")
      .replace(/\/\*[\s\S]*?\*\//g, "");
    // The declarations of the rule whose selector is exactly `selector`.
    const rule = (selector: string) => {
      const match = [...css.matchAll(/([^{}]+)\{([^{}]*)\}/g)].find((m) => m[1].trim() === selector);
      const declarations = (match?.[2] ?? "").split(";").map((d) => d.split(":").map((part) => part.trim()));
      return Object.fromEntries(declarations.filter((d) => d.length === 2));
    };
    expect(rule(".vorlane-virtual-list")["overflow-anchor"]).toBe("none");
    expect(rule(".vorlane-virtual-row")).toMatchObject({ height: "var(--virtual-row-height)", overflow: "hidden" });
    expect(rule(".core-module-list").height).toBe("calc(var(--module-visible-rows) * var(--virtual-row-height))");
    expect(rule(".core-module-dialog")["--vl-dialog-width"]).toBe("640px");
    expect(rule(".core-module-confirm")["--vl-dialog-width"]).toBe("360px");
  });
});
