import { describe, expect, it } from "vitest";
import type { DropEvent } from "../src/shell/bridge";
import { routeDrag, type DragContext } from "../src/shell/drag-routing";
import type { PageId } from "../src/shell/pages";

const base: DragContext = { settingsOpen: false, locked: false, page: "home", platform: "Linux x86_64", pixelRatio: 2 };
const at = { x: 200, y: 100 };

describe("drag-and-drop routing", () => {
  const cases: Array<[string, PageId, DropEvent, Partial<DragContext>, ReturnType<typeof routeDrag>]> = [
    ["drop on home", "home", { type: "drop", paths: ["/a.dsl"], position: at }, {}, { target: "readerHome", drag: { type: "drop", paths: ["/a.dsl"], position: { x: 100, y: 50 } } }],
    ["over on home", "home", { type: "over", position: at }, {}, { target: "readerHome", drag: { type: "enter", position: { x: 100, y: 50 } } }],
    ["enter on dictionaries", "dictionaries", { type: "enter", position: at }, {}, { target: "reader", drag: { type: "enter", position: { x: 100, y: 50 } } }],
    ["over on dictionaries", "dictionaries", { type: "over", position: at }, {}, null],
    ["over on converter", "converter", { type: "over", position: at }, {}, { target: "converter", drag: { type: "enter", position: { x: 100, y: 50 } } }],
    ["leave on converter", "converter", { type: "leave" }, {}, { target: "converter", drag: { type: "leave" } }],
    ["anything on groups", "groups", { type: "drop", paths: ["/a"], position: at }, {}, null],
    ["settings open", "home", { type: "drop", paths: ["/a"], position: at }, { settingsOpen: true }, null],
    ["locked", "converter", { type: "enter", position: at }, { locked: true }, null],
    ["macOS keeps the coordinates", "home", { type: "enter", position: at }, { platform: "MacIntel" }, { target: "readerHome", drag: { type: "enter", position: at } }],
  ];
  it.each(cases)("%s", (_name, page, event, context, expected) => {
    expect(routeDrag(event, { ...base, ...context, page })).toEqual(expected);
  });
});
