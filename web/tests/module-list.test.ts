// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { h, nextTick, reactive } from "vue";
import ModuleList from "../src/paged-list/ModuleList.vue";
import type { ModuleRow } from "../src/paged-list/module-row";
import { mountTree, unmountAll } from "./support/mount";

function row(id: string, overrides: Partial<ModuleRow> = {}): ModuleRow {
  return {
    module_ref: { id, version: "1.0.0", target: "t", archive_sha256: id.padEnd(64, "0") },
    active: false,
    blocked: null,
    update_available: false,
    update_version: null,
    removable: false,
    ...overrides,
  };
}

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
});

function render(initial: Partial<InstanceType<typeof ModuleList>["$props"]> & { rows: ModuleRow[] }) {
  const props = reactive({ start: 0, generation: 0, busy: false, hasNext: false, selected: null, showVersions: false, ...initial });
  const ranges: Array<[number, number]> = [];
  const selected: ModuleRow[] = [];
  const root = mountTree(() =>
    h(ModuleList, { ...props, onRange: (a: number, b: number) => ranges.push([a, b]), onSelect: (r: ModuleRow) => selected.push(r) }),
  );
  return { root, props, ranges, selected };
}

describe("the module list", () => {
  it("shows versions in the catalog and refuses the installed and blocked rows", async () => {
    const { root, selected } = render({
      rows: [row("ru.brindlow.reader", { active: true }), row("x.other", { blocked: { message: "нет" } }), row("x.free")],
      showVersions: true,
    });
    await nextTick();
    const buttons = [...root.querySelectorAll("button")];
    expect(buttons.map((b) => [b.title, b.disabled, b.hasAttribute("data-installed")])).toEqual([
      ["Читалка · 1.0.0", true, true],
      ["x.other · 1.0.0", true, false],
      ["x.free · 1.0.0", false, false],
    ]);
    expect(buttons[0].textContent).toContain("1.0.0 · Установлен");
    buttons[2].click();
    expect(selected.map((r) => r.module_ref.id)).toEqual(["x.free"]);
    const list = root.querySelector(".vorlane-virtual-list") as HTMLElement;
    expect([list.getAttribute("role"), list.getAttribute("aria-label"), list.style.getPropertyValue("--module-visible-rows")]).toEqual(["list", "Модули и версии", "3"]);
    expect(root.querySelector(".vorlane-virtual-row")?.getAttribute("aria-posinset")).toBe("1");
  });

  it("marks updates and the selected row in the managed list", async () => {
    const rows = [row("a", { update_available: true }), row("b")];
    const { root } = render({ rows, selected: rows[1] });
    await nextTick();
    const buttons = [...root.querySelectorAll("button")];
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true"]);
    expect(buttons[0].querySelector('[data-icon="update"]')?.getAttribute("aria-label")).toBe("Доступно обновление");
    expect(buttons[1].querySelector(".reader-icon")).toBeNull();
  });

  it("moves the focus by keys and asks for rows beyond the loaded ones", async () => {
    const rows = Array.from({ length: 30 }, (_, i) => row(`m${String(i).padStart(2, "0")}`));
    const { root, ranges } = render({ rows, start: 100, hasNext: true });
    await nextTick();
    const list = root.querySelector(".vorlane-virtual-list") as HTMLElement;
    Object.defineProperty(list, "clientHeight", { value: 400 });
    const press = async (key: string, target: Element) => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await nextTick();
      await nextTick();
    };
    await press("PageDown", list.querySelector('[data-row-index="100"] button')!);
    expect(document.activeElement?.closest("[data-row-index]")?.getAttribute("data-row-index")).toBe("110");
    await press("ArrowUp", document.activeElement!);
    expect(document.activeElement?.closest("[data-row-index]")?.getAttribute("data-row-index")).toBe("109");
    ranges.length = 0;
    await press("PageUp", document.activeElement!);
    await press("PageUp", list);
    expect(ranges).toContainEqual([89, 89]);
  });

  it("stays on row 0 going up and follows the focus into a page loaded below", async () => {
    const rows = Array.from({ length: 30 }, (_, i) => row(`m${String(i).padStart(2, "0")}`));
    const { root, props, ranges } = render({ rows, hasNext: true });
    await nextTick();
    const list = root.querySelector(".vorlane-virtual-list") as HTMLElement;
    const focusedRow = () => document.activeElement?.closest("[data-row-index]")?.getAttribute("data-row-index");
    const press = async (key: string, target: Element) => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await nextTick();
      await nextTick();
    };
    await press("ArrowUp", list.querySelector('[data-row-index="0"] button')!);
    expect(focusedRow()).toBe("0");
    list.scrollTop = 29 * 40;
    list.dispatchEvent(new Event("scroll"));
    await nextTick();
    const last = list.querySelector<HTMLButtonElement>('[data-row-index="29"] button')!;
    last.focus();
    await press("ArrowDown", last);
    expect(ranges.at(-1)).toEqual([30, 30]);
    props.rows = [...rows, ...Array.from({ length: 30 }, (_, i) => row(`n${String(i).padStart(2, "0")}`))];
    await nextTick();
    await nextTick();
    await nextTick();
    expect(focusedRow()).toBe("30");
  });
});
