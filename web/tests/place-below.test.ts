import { describe, expect, it } from "vitest";
import { placeBelow } from "../src/module-manager/place-below";

function popupOf(width: number, height: number): HTMLElement {
  return { offsetWidth: width, offsetHeight: height, style: {} } as unknown as HTMLElement;
}

function targetAt(left: number, top: number, bottom: number): Element {
  return { getBoundingClientRect: () => ({ left, top, bottom }) } as unknown as Element;
}

describe("placeBelow", () => {
  // The window of the page tests: 1280 by 840.
  const cases = [
    { what: "under the control", target: [320, 184, 200], size: [360, 117], at: [208, 320] },
    { what: "above when the bottom is too near", target: [320, 760, 776], size: [360, 117], at: [635, 320] },
    { what: "pulled in from the right edge", target: [1200, 100, 116], size: [360, 117], at: [124, 912] },
    { what: "at the margin when taller than the room above", target: [0, 60, 76], size: [360, 800], at: [8, 8] },
  ];
  for (const { what, target, size, at } of cases) {
    it(what, () => {
      const popup = popupOf(size[0], size[1]);
      placeBelow(popup, targetAt(target[0], target[1], target[2]), { width: 1280, height: 840 });
      expect([popup.style.top, popup.style.left]).toEqual([`${at[0]}px`, `${at[1]}px`]);
    });
  }
});
