// DocumentSearch: finds a text in what the reader sees and highlights each occurrence with
// `mark` elements. The text of every node under the root is searched as one string, so an
// occurrence may run across bold text, links or highlighted code; it is then highlighted by
// several marks that form one group and are activated together.
import { createElementBeside } from '../dom';
import { FoldedText, foldQuery } from './accent-folding';

export const MATCH_CLASS = 'reader-match';
export const ACTIVE_CLASS = 'active';
/** More matches are counted as "1000+" and left unmarked, which bounds the changes made. */
export const MAX_MATCHES = 1000;

// Characters that mean something in a regular expression; the query is matched literally.
const PATTERN_SYNTAX = /[.*+?^${}()|[\]\\]/g;

// Text directly inside these elements sits between cells or items and is not rendered as text
// of its own: a mark there would become a box of its own (an extra table cell, say). Such text
// still counts for matching, it is only left unmarked.
const STRUCTURAL_PARENTS = new Set(['TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'COLGROUP', 'UL', 'OL', 'DL']);

/** A text node and where its text lies in the concatenated text of the root. */
interface Piece {
  node: Text;
  start: number;
  end: number;
}

export class DocumentSearch {
  /** One list of marks per match, in document order. */
  groups: HTMLElement[][] = [];
  /** The active match in `groups`; -1 when none. */
  index = -1;
  /** True when matching stopped at MAX_MATCHES although more existed. */
  truncated = false;
  // Text nodes this search split off; merged back into their neighbours when it is cleared, so
  // that the document's nodes are exactly those it had before.
  private splits: Text[] = [];
  // Every mark of this search, in whichever view it was made.
  private marks: HTMLElement[] = [];

  get count(): number {
    return this.groups.length;
  }

  get position(): number {
    return this.index + 1;
  }

  /** Removes every highlight under `root` and forgets the results. */
  clear(root: Element): void {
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
    this.groups = [];
    this.index = -1;
    this.truncated = false;
  }

  /** Highlights every occurrence of `query` under `root` and activates the first. */
  find(root: Element, query: string): void {
    this.clear(root);
    // Accents are ignored as well as case: the query and the text are matched without them.
    const wanted = foldQuery(query);
    if (wanted.trim() === '') return;
    const pieces = textPieces(root);
    const folded = new FoldedText(pieces.map((piece) => piece.node.data).join(''));
    const pattern = new RegExp(wanted.replace(PATTERN_SYNTAX, '\\$&'), 'giu');
    const matches: [number, number][] = [];
    for (let found = pattern.exec(folded.text); found !== null; found = pattern.exec(folded.text)) {
      if (matches.length === MAX_MATCHES) {
        this.truncated = true;
        break;
      }
      matches.push(folded.originalRange(found.index, found.index + found[0].length));
    }
    const groups: HTMLElement[][] = matches.map(() => []);
    // From the last match back: splitting a node after a match leaves the offsets of the
    // earlier matches in that node as they were recorded.
    for (let m = matches.length - 1; m >= 0; m--) {
      const [start, end] = matches[m]!;
      const group = groups[m]!;
      for (let i = firstPieceEndingAfter(pieces, start); i < pieces.length && pieces[i]!.start < end; i++) {
        const piece = pieces[i]!;
        const from = Math.max(0, start - piece.start);
        const to = Math.min(piece.end - piece.start, end - piece.start);
        if (from >= to) continue;
        const mark = this.wrap(piece.node, from, to);
        if (mark !== null) group.push(mark);
      }
    }
    this.groups = groups;
    this.move(1);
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
    const group = this.groups[this.index]!;
    for (const mark of group) mark.classList.add(ACTIVE_CLASS);
    const first = group[0];
    if (first === undefined) return;
    for (let node = first.parentElement; node !== null; node = node.parentElement) {
      if (node instanceof HTMLDetailsElement) node.open = true;
    }
    first.scrollIntoView?.({ block: 'center' });
  }

  /** Wraps `node`'s text from `from` to `to` in a mark; null where a mark cannot stand. */
  private wrap(node: Text, from: number, to: number): HTMLElement | null {
    const parent = node.parentNode;
    if (parent === null || STRUCTURAL_PARENTS.has(parent.nodeName)) return null;
    if (to < node.length) this.splits.push(node.splitText(to));
    let target = node;
    if (from > 0) {
      target = node.splitText(from);
      this.splits.push(target);
    }
    const mark = createElementBeside(node, 'mark');
    mark.className = MATCH_CLASS;
    parent.insertBefore(mark, target);
    mark.append(target);
    this.marks.push(mark);
    return mark;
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

/** The first piece whose end lies after `offset` (binary search; pieces are in order). */
function firstPieceEndingAfter(pieces: readonly Piece[], offset: number): number {
  let low = 0;
  let high = pieces.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (pieces[middle]!.end > offset) high = middle;
    else low = middle + 1;
  }
  return low;
}
