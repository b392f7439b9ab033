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
});
