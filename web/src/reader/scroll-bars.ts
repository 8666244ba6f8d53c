// Blocks that scroll sideways (code, the scrolling wrappers of tables) get a scroll bar that
// stays once they overflow. The engine places what follows a block whose bar appears only with
// its overflow as if the bar were not there, so the next block would sit over the bar.

const SIDEWAYS = 'pre, .table-scroll';

/** Gives each block under `root` that overflows sideways a lasting bar, and the others none. */
export function keepScrollBarsInFlow(root: ParentNode): void {
  const blocks = [...root.querySelectorAll<HTMLElement>(SIDEWAYS)];
  // Every width is read before any style is written, so the page is laid out once.
  const overflowing = blocks.map((block) => block.scrollWidth > block.clientWidth);
  blocks.forEach((block, i) => {
    const wanted = overflowing[i] ? 'scroll' : '';
    if (block.style.overflowX !== wanted) block.style.overflowX = wanted;
  });
}

/**
 * Keeps the bars of a view shown whole in the flow whenever its size changes (a new document,
 * a narrower window); `inParts` says when the view's parts look after their own.
 */
export function followScrollBars(view: Element, inParts: () => boolean = () => false): void {
  if (typeof ResizeObserver === 'undefined') return;
  new ResizeObserver(() => {
    if (!inParts()) keepScrollBarsInFlow(view);
  }).observe(view);
}
