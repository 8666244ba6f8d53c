// The parts of a document shown while it loads are laid out only once they come near the view
// (`content-visibility: auto` in the style sheet); until then each holds a height estimated
// from its length. That halves the work of showing a long document. Two things would change
// with it, and are kept as they were:
// - The space between two parts. A part keeps its blocks' margins inside it, so the space
//   between the last block of one part and the first of the next would be the sum of their
//   margins rather than the larger one. Once both parts are laid out, the later one is pulled
//   up by the smaller of the two.
// - The text in view. When a part above the one the reader is looking at (or a part that
//   reached into the view only as its estimate) takes its real height, or the space above a
//   part changes, the view is moved by as much, so that what the reader sees keeps still.
import { keepScrollBarsInFlow } from './scroll-bars';

/** Height per character of a part's HTML until a part has been measured. */
const FIRST_ESTIMATE = 0.5;

interface PartState {
  /** The length of the part's HTML. */
  length: number;
  /** The height it holds until it is laid out. */
  estimate: number;
  /** The height last seen. */
  height?: number;
  /** Space inside the part above its first block and below its last, once laid out. */
  edges: { top: number; bottom: number } | null;
  /** The (negative) margin above the part. */
  margin: number;
}

export class PartLayout {
  private measuredHeight = 0;
  private measuredLength = 0;
  private readonly states = new WeakMap<Element, PartState>();
  private readonly observer = new ResizeObserver((entries) => this.resized(entries));

  constructor(
    private readonly container: Element,
    private readonly scroll: HTMLElement,
  ) {}

  /** Takes over a part just placed; `length` is its HTML's; `replacing`, the one it replaces. */
  add(part: HTMLElement, length: number, replacing?: Element): void {
    const estimate = Math.max(1, Math.round(length * this.heightPerCharacter()));
    part.style.containIntrinsicSize = `auto ${estimate}px`;
    const state: PartState = { length, estimate, edges: null, margin: 0 };
    if (replacing !== undefined) {
      // Measured against what it replaces, so that the view keeps still if it was above.
      state.height = this.states.get(replacing)?.height;
      this.observer.unobserve(replacing);
    }
    this.states.set(part, state);
    this.observer.observe(part);
  }

  private heightPerCharacter(): number {
    return this.measuredLength > 0 ? this.measuredHeight / this.measuredLength : FIRST_ESTIMATE;
  }

  private resized(entries: readonly ResizeObserverEntry[]): void {
    const changed = new Map<Element, number>();
    const fresh = new Set<Element>();
    const laidOut = new Set<Element>();
    for (const entry of entries) {
      const part = entry.target;
      const state = this.states.get(part);
      if (!part.isConnected || state === undefined) {
        this.observer.unobserve(part);
        continue;
      }
      const height = entry.borderBoxSize[0]?.blockSize ?? entry.contentRect.height;
      const before = state.height;
      state.height = height;
      if (before !== undefined && height !== before) {
        changed.set(part, height - before);
        if (before === state.estimate) fresh.add(part);
      }
      // Holding its estimate, a part is not laid out; at any other height it is.
      if (height === state.estimate) {
        state.edges = null;
      } else {
        if (state.edges === null && before === undefined) {
          this.measuredHeight += height;
          this.measuredLength += state.length;
        }
        keepScrollBarsInFlow(part);
        state.edges = edges(part);
        laidOut.add(part);
      }
    }
    // The space at each edge of a part just laid out, all measured before any is changed.
    const joins = new Map<HTMLElement, number>();
    for (const part of laidOut) {
      for (const later of [part, part.nextElementSibling]) {
        if (!(later instanceof HTMLElement) || joins.has(later)) continue;
        const margin = this.joinMargin(later);
        if (margin !== null && margin !== this.states.get(later)!.margin) joins.set(later, margin);
      }
    }
    if (changed.size === 0 && joins.size === 0) return;
    // What moved above the part the reader was looking at moves the view by as much.
    const seen = this.seenPart(changed, fresh);
    const above = (part: Element) => seen !== null && (part.compareDocumentPosition(seen) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    let shift = 0;
    for (const [part, delta] of changed) if (above(part)) shift += delta;
    for (const [part, margin] of joins) {
      const state = this.states.get(part)!;
      if (part === seen || above(part)) shift += margin - state.margin;
      state.margin = margin;
      part.style.marginTop = `${margin}px`;
    }
    if (shift !== 0) this.scroll.scrollBy({ top: shift, behavior: 'instant' });
  }

  /**
   * The first part in the view before this round's changes that was laid out already: what
   * the reader was looking at (a part that only now left its estimate was blank until then).
   */
  private seenPart(changed: ReadonlyMap<Element, number>, fresh: ReadonlySet<Element>): Element | null {
    const view = this.scroll.getBoundingClientRect();
    let moved = 0;
    for (const part of this.container.children) {
      const box = part.getBoundingClientRect();
      const delta = changed.get(part) ?? 0;
      const top = box.top - moved;
      const bottom = box.bottom - moved - delta;
      moved += delta;
      if (bottom <= view.top) continue;
      if (top >= view.bottom) return null;
      const state = this.states.get(part);
      if (state !== undefined && state.height !== state.estimate && !fresh.has(part)) return part;
    }
    return null;
  }

  /** The margin that makes the space above `part` the larger of the two edges that meet there. */
  private joinMargin(part: Element): number | null {
    const edge = this.states.get(part)?.edges;
    const previous = part.previousElementSibling;
    const above = previous === null ? undefined : this.states.get(previous)?.edges;
    if (edge == null || above == null) return null;
    return -Math.max(0, Math.min(above.bottom, edge.top));
  }
}

/** The space inside a laid-out part above its first block and below its last. */
function edges(part: Element): { top: number; bottom: number } | null {
  const first = part.firstElementChild;
  const last = part.lastElementChild;
  if (first === null || last === null) return null;
  const box = part.getBoundingClientRect();
  return { top: first.getBoundingClientRect().top - box.top, bottom: box.bottom - last.getBoundingClientRect().bottom };
}
