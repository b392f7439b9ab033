// Where a confirmation opens: the kit's popup does not place itself, so it
// would land after the page's content, below the window's bottom edge. It
// goes under the control it asks about, or above it when there is no room
// below, and always inside the window.
const GAP_PX = 8;
const MARGIN_PX = 8;

export function placeBelow(
  popup: HTMLElement,
  target: Element,
  view = { width: window.innerWidth, height: window.innerHeight },
): void {
  const anchor = target.getBoundingClientRect();
  const width = popup.offsetWidth;
  const height = popup.offsetHeight;
  const rightmost = Math.max(MARGIN_PX, view.width - width - MARGIN_PX);
  const left = Math.min(Math.max(anchor.left, MARGIN_PX), rightmost);
  const below = anchor.bottom + GAP_PX;
  const fitsBelow = below + height + MARGIN_PX <= view.height;
  const top = fitsBelow ? below : Math.max(MARGIN_PX, anchor.top - GAP_PX - height);
  popup.style.top = `${top}px`;
  popup.style.left = `${left}px`;
}
