import type { DropEvent } from "./bridge";
import type { PageId } from "./pages";

export interface PanelDrag {
  type: "enter" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

export type DragTarget = "converter" | "reader" | "readerHome";

export interface DragContext {
  settingsOpen: boolean;
  locked: boolean;
  page: PageId;
  platform: string;
  pixelRatio: number;
}

const targets: Readonly<Record<PageId, DragTarget | null>> = {
  converter: "converter",
  dictionaries: "reader",
  home: "readerHome",
  groups: null,
};

// Decides which panel hears a drag event of the window and in what form.
// The dictionaries page learns of a drag once, on entering; the converter and
// home pages follow every movement.
export function routeDrag(event: DropEvent, context: DragContext): { target: DragTarget; drag: PanelDrag } | null {
  if (context.settingsOpen || context.locked) return null;
  const target = targets[context.page];
  if (target === null) return null;
  if (event.type === "leave") return { target, drag: { type: "leave" } };
  const position = toPageUnits(event.position, context);
  switch (event.type) {
    case "drop":
      return { target, drag: { type: "drop", paths: event.paths ?? [], position } };
    case "enter":
      return { target, drag: { type: "enter", position } };
    case "over":
      return target === "reader" ? null : { target, drag: { type: "enter", position } };
  }
  return null;
}

// The framework reports physical pixels except on macOS, where they already
// are page units.
function toPageUnits(position: DropEvent["position"], context: DragContext): { x: number; y: number } {
  const point = position ?? { x: 0, y: 0 };
  if (context.platform.startsWith("Mac")) return { x: point.x, y: point.y };
  const ratio = context.pixelRatio > 0 ? context.pixelRatio : 1;
  return { x: point.x / ratio, y: point.y / ratio };
}
