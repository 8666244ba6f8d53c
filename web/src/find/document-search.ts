// DocumentSearch: finds a text in what the reader sees and highlights each occurrence with
// `mark` elements. The text of every node under the root is searched as one string, so an
// occurrence may run across bold text, links or highlighted code; it is then highlighted by
// several marks that form one group and are activated together.
//
// In a long document, marking every match at once and then scrolling to one made the engine
// style and lay out the whole document before the count could show. So a search counts on the
// text alone, marks the matches near where the reader is and activates the one there, and
// marks the rest in idle slices that only write (nothing in them reads layout). A match that
// is stepped to before its turn is marked then.
import { createElementBeside } from '../dom';
import { FoldedText, foldQuery } from './accent-folding';

export const MATCH_CLASS = 'reader-match';
export const ACTIVE_CLASS = 'active';
/** More matches are counted as "1000+" and left unmarked, which bounds the changes made. */
export const MAX_MATCHES = 1000;
/**
 * Marked at once around the reader's place: the matches this many characters of text before
 * and after it (a screen holds far fewer), and at most NEAR_MATCHES of them.
 */
export const NEAR_TEXT = { before: 4_000, after: 12_000 } as const;
export const NEAR_MATCHES = 200;
/** How long one idle slice marks where the engine gives no deadline of its own. */
const SLICE_MS = 8;

// Characters that mean something in a regular expression; the query is matched literally.
const PATTERN_SYNTAX = /[.*+?^${}()|[\]\\]/g;

// Text directly inside these elements sits between cells or items and is not rendered as text
// of its own: a mark there would become a box of its own (an extra table cell, say). Such text
// still counts for matching, it is only left unmarked.
const STRUCTURAL_PARENTS = new Set(['TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'COLGROUP', 'UL', 'OL', 'DL']);

/** A run of text in one node and where it lies in the concatenated text of the root. */
interface Segment {
  node: Text;
  start: number;
  end: number;
}

/**
 * A text node of the root as it was when searched. Marking splits it; `segments` then holds
 * the nodes its text lies in, in order.
 */
interface Piece extends Segment {
  segments?: Segment[];
}

/** Where in the root the reader is: a node, and an offset in it when it is text. */
export interface TextPlace {
  node: Node;
  offset?: number;
}

/** Runs `work` when the page is idle; the returned function cancels it. */
type IdleScheduler = (work: (deadline: () => number) => void) => () => void;

export class DocumentSearch {
  /** One list of marks per match, in document order; a match not marked yet has none. */
  groups: (HTMLElement[] | undefined)[] = [];
  /** The active match in `groups`; -1 when none. */
  index = -1;
  /** True when matching stopped at MAX_MATCHES although more existed. */
  truncated = false;
  // Text nodes this search split off; merged back into their neighbours when it is cleared, so
  // that the document's nodes are exactly those it had before.
  private splits: Text[] = [];
  // Every mark of this search, in whichever view it was made.
  private marks: HTMLElement[] = [];
  private pieces: Piece[] = [];
  private matches: [number, number][] = [];
  // The text of the root last searched, kept while nothing but this search changes it: the
  // next keystroke searches it again without reading a long document's nodes anew.
  private reading: Reading | null = null;
  private cancelIdle: (() => void) | null = null;
  private idleDone: (() => void) | null = null;

  constructor(private readonly idle: IdleScheduler = scheduleIdle) {}

  get count(): number {
    return this.groups.length;
  }

  get position(): number {
    return this.index + 1;
  }

  /** Whether every match has its marks. */
  get complete(): boolean {
    return this.cancelIdle === null;
  }

  /** Settles once every match has its marks, or the marking was stopped by a clear. */
  whenMarked(): Promise<void> {
    if (this.cancelIdle === null) return Promise.resolve();
    const before = this.idleDone;
    return new Promise((resolve) => {
      this.idleDone = () => {
        before?.();
        resolve();
      };
    });
  }

  /** Removes every highlight under `root` and forgets the results. */
  clear(root: Element): void {
    this.stopIdle();
    const reading = this.reading;
    if (reading === null) this.unmark(root);
    else reading.change(() => this.unmark(root));
    this.groups = [];
    this.pieces = [];
    this.matches = [];
    this.index = -1;
    this.truncated = false;
  }

  private unmark(root: Element): void {
    // Only this search's own marks are unwrapped: that spares a query over a large document.
    const marks: HTMLElement[] = [];
    for (const mark of this.marks) {
      if (root.contains(mark)) mark.replaceWith(...mark.childNodes);
      else if (mark.isConnected) marks.push(mark);
    }
    this.marks = marks;
    const splits: Text[] = [];
    for (const split of this.splits) {
      if (!root.contains(split)) {
        if (split.isConnected) splits.push(split);
        continue;
      }
      const before = split.previousSibling;
      if (before instanceof Text) {
        before.appendData(split.data);
        split.remove();
      }
    }
    this.splits = splits;
    // The nodes are as they were read again: the pieces no longer need their segments.
    if (this.reading?.root === root) for (const piece of this.reading.pieces) piece.segments = undefined;
  }

  /**
   * Reads the text of `root` ahead of a search, unless what was read last is still its text:
   * the find bar does it as it opens, so the search after the first pause only matches.
   */
  prepare(root: Element): void {
    this.read(root);
  }

  private read(root: Element): Reading {
    if (this.reading?.root !== root || this.reading.changed) {
      this.reading?.stop();
      this.reading = new Reading(root);
    }
    return this.reading;
  }

  /**
   * Finds every occurrence of `query` under `root` and activates the first at or after `from`
   * (the reader's place; the first of all when there is none after it). The matches near it
   * are marked at once, the others while the page is idle.
   */
  find(root: Element, query: string, from?: TextPlace | null): void {
    this.clear(root);
    // Accents are ignored as well as case: the query and the text are matched without them.
    const wanted = foldQuery(query);
    if (wanted.trim() === '') return;
    const { pieces, folded } = this.read(root);
    const pattern = new RegExp(wanted.replace(PATTERN_SYNTAX, '\\$&'), 'giu');
    const matches: [number, number][] = [];
    for (let found = pattern.exec(folded.text); found !== null; found = pattern.exec(folded.text)) {
      if (matches.length === MAX_MATCHES) {
        this.truncated = true;
        break;
      }
      matches.push(folded.originalRange(found.index, found.index + found[0].length));
    }
    this.pieces = pieces;
    this.matches = matches;
    this.groups = new Array<HTMLElement[] | undefined>(matches.length).fill(undefined);
    if (matches.length === 0) return;
    const place = from == null ? 0 : textOffset(pieces, from);
    let first = matches.findIndex(([start]) => start >= place);
    // Past the last match kept: back to the first, unless more were left uncounted after it;
    // then the nearest is the last kept, rather than one far above.
    if (first === -1) first = this.truncated ? matches.length - 1 : 0;
    this.markNear(first);
    this.activate(first);
    this.markRestWhenIdle(first);
  }

  /** Activates the next (1) or previous (-1) match, wrapping around at both ends. */
  move(step: 1 | -1): void {
    const count = this.count;
    if (count === 0) return;
    this.activate((this.index + step + count) % count);
  }

  /** Activates match `index` (from 0, kept in range), opening and scrolling to it. */
  activate(index: number): void {
    const count = this.count;
    if (count === 0) return;
    for (const mark of this.groups[this.index] ?? []) mark.classList.remove(ACTIVE_CLASS);
    this.index = Math.min(Math.max(0, Math.trunc(index) || 0), count - 1);
    const group = this.group(this.index);
    for (const mark of group) mark.classList.add(ACTIVE_CLASS);
    const first = group[0];
    if (first === undefined) return;
    for (let node = first.parentElement; node !== null; node = node.parentElement) {
      if (node instanceof HTMLDetailsElement) node.open = true;
    }
    // A long way is gone at once: a glide over parts of the document not laid out yet aims at
    // their estimated heights and stops short, far from the match.
    const box = first.getBoundingClientRect();
    const screen = first.ownerDocument.defaultView?.innerHeight ?? 0;
    const far = box.bottom < -screen || box.top > 2 * screen;
    first.scrollIntoView?.({ block: 'center', behavior: far ? 'instant' : 'auto' });
  }

  /** The marks of match `m`, made now if its turn has not come yet. */
  private group(m: number): HTMLElement[] {
    let group = this.groups[m];
    if (group === undefined) {
      const reading = this.reading!;
      group = reading.change(() => this.markMatch(m));
      this.groups[m] = group;
    }
    return group;
  }

  /** Marks the matches around match `first` that lie within NEAR_TEXT of it. */
  private markNear(first: number): void {
    const centre = this.matches[first]![0];
    let made = 0;
    for (let m = first; m < this.matches.length && made < NEAR_MATCHES && this.matches[m]![0] <= centre + NEAR_TEXT.after; m++, made++) {
      this.group(m);
    }
    for (let m = first - 1; m >= 0 && made < NEAR_MATCHES && this.matches[m]![1] >= centre - NEAR_TEXT.before; m--, made++) {
      this.group(m);
    }
  }

  /** Marks the remaining matches in idle slices: those after `first`, then those before. */
  private markRestWhenIdle(first: number): void {
    const order = [...Array.from({ length: this.count - first }, (_, i) => first + i), ...Array.from({ length: first }, (_, i) => i)];
    let next = 0;
    const slice = (remaining: () => number): void => {
      do {
        this.group(order[next]!);
        next++;
      } while (next < order.length && remaining() > 0);
      if (next < order.length) {
        this.cancelIdle = this.idle(slice);
        return;
      }
      this.cancelIdle = null;
      this.finishIdle();
    };
    while (next < order.length && this.groups[order[next]!] !== undefined) next++;
    if (next < order.length) this.cancelIdle = this.idle(slice);
  }

  private stopIdle(): void {
    this.cancelIdle?.();
    this.cancelIdle = null;
    this.finishIdle();
  }

  private finishIdle(): void {
    const done = this.idleDone;
    this.idleDone = null;
    done?.();
  }

  /** Wraps match `m`'s text in marks, one per text node it covers. */
  private markMatch(m: number): HTMLElement[] {
    const [start, end] = this.matches[m]!;
    const pieces = this.pieces;
    const group: HTMLElement[] = [];
    for (let i = firstEndingAfter(pieces, start); i < pieces.length && pieces[i]!.start < end; i++) {
      const piece = pieces[i]!;
      const segments = piece.segments ?? [piece];
      for (let s = firstEndingAfter(segments, start); s < segments.length && segments[s]!.start < end; s++) {
        const segment = segments[s]!;
        const from = Math.max(0, start - segment.start);
        const to = Math.min(segment.end - segment.start, end - segment.start);
        if (from >= to) continue;
        const wrapped = this.wrap(segment, from, to);
        if (wrapped === null) continue;
        group.push(wrapped.mark);
        segments.splice(s, 1, ...wrapped.segments);
        s += wrapped.segments.length - 1;
        piece.segments = segments;
      }
    }
    return group;
  }

  /**
   * Wraps `segment`'s text from `from` to `to` in a mark, and gives the segments its text now
   * lies in; null where a mark cannot stand.
   */
  private wrap(segment: Segment, from: number, to: number): { mark: HTMLElement; segments: Segment[] } | null {
    const node = segment.node;
    const parent = node.parentNode;
    if (parent === null || STRUCTURAL_PARENTS.has(parent.nodeName)) return null;
    const segments: Segment[] = [];
    if (to < node.length) {
      const after = node.splitText(to);
      this.splits.push(after);
      segments.push({ node: after, start: segment.start + to, end: segment.end });
    }
    let target = node;
    if (from > 0) {
      target = node.splitText(from);
      this.splits.push(target);
      segments.unshift({ node, start: segment.start, end: segment.start + from });
    }
    segments.splice(from > 0 ? 1 : 0, 0, { node: target, start: segment.start + from, end: segment.start + to });
    const mark = createElementBeside(node, 'mark');
    mark.className = MATCH_CLASS;
    parent.insertBefore(mark, target);
    mark.append(target);
    this.marks.push(mark);
    return { mark, segments };
  }
}

/**
 * The text of a root as searched: its text nodes and their text without accents. It knows when
 * anything but the search itself (which puts back every node it splits) changed the root.
 */
class Reading {
  readonly pieces: Piece[];
  readonly folded: FoldedText;
  private stale = false;
  private readonly watcher: MutationObserver | null;

  constructor(readonly root: Element) {
    this.pieces = textPieces(root);
    this.folded = new FoldedText(this.pieces.map((piece) => piece.node.data).join(''));
    const Watcher = root.ownerDocument.defaultView?.MutationObserver;
    this.watcher = Watcher === undefined ? null : new Watcher(() => {
      this.stale = true;
    });
    this.watcher?.observe(root, { childList: true, characterData: true, subtree: true });
  }

  /** Whether the root changed other than by the search since it was read. */
  get changed(): boolean {
    if (this.watcher === null) return true;
    return this.stale || this.watcher.takeRecords().length > 0;
  }

  /** Makes the search's own change `write`: what changed the root before it still counts. */
  change<T>(write: () => T): T {
    if (this.watcher !== null && this.watcher.takeRecords().length > 0) this.stale = true;
    const result = write();
    this.watcher?.takeRecords();
    return result;
  }

  stop(): void {
    this.watcher?.disconnect();
  }
}

/** Every text node under `root` in document order, hidden ones included, with its offsets. */
function textPieces(root: Element): Piece[] {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const pieces: Piece[] = [];
  let offset = 0;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const text = node as Text;
    const end = offset + text.length;
    pieces.push({ node: text, start: offset, end });
    offset = end;
  }
  return pieces;
}

/** The offset in the root's text of `place`: where its text starts, or the text just after it. */
function textOffset(pieces: readonly Piece[], place: TextPlace): number {
  const { node, offset = 0 } = place;
  // The first piece that is `node`, lies inside it or comes after it.
  let low = 0;
  let high = pieces.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const other = pieces[middle]!.node;
    const before = other !== node && (node.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_PRECEDING) !== 0
      && !node.contains(other);
    if (before) low = middle + 1;
    else high = middle;
  }
  const piece = pieces[low];
  if (piece === undefined) return pieces.at(-1)?.end ?? 0;
  return piece.node === node ? piece.start + Math.min(offset, piece.node.length) : piece.start;
}

/** The first segment whose end lies after `offset` (binary search; segments are in order). */
function firstEndingAfter(segments: readonly Segment[], offset: number): number {
  let low = 0;
  let high = segments.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (segments[middle]!.end > offset) high = middle;
    else low = middle + 1;
  }
  return low;
}

interface IdleWindow {
  requestIdleCallback?: (callback: (deadline: { timeRemaining(): number; didTimeout: boolean }) => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
}

/**
 * The engine's idle callbacks where it has them (given a second at most, so a page that is
 * never idle still gets its marks); otherwise a message-channel task of SLICE_MS, which lets
 * input and painting go between slices.
 */
export const scheduleIdle: IdleScheduler = (work) => {
  const view = globalThis as IdleWindow;
  if (typeof view.requestIdleCallback === 'function' && typeof view.cancelIdleCallback === 'function') {
    const handle = view.requestIdleCallback((deadline) => {
      // Called for the time-out, it has no idle time left: it takes one slice all the same.
      const end = performance.now() + (deadline.didTimeout ? SLICE_MS : deadline.timeRemaining());
      work(() => end - performance.now());
    }, { timeout: 1000 });
    return () => view.cancelIdleCallback!(handle);
  }
  const channel = new MessageChannel();
  let cancelled = false;
  channel.port1.onmessage = () => {
    channel.port1.close();
    if (cancelled) return;
    const end = performance.now() + SLICE_MS;
    work(() => end - performance.now());
  };
  channel.port2.postMessage(null);
  return () => {
    cancelled = true;
    channel.port1.close();
  };
};
