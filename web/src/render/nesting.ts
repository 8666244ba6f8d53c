// How deeply a Markdown text nests its containers, read in one pass before converting it.
// WebKit's HTML parser keeps at most 512 open elements (html and body among them) and puts
// any deeper element beside its parent instead of inside it, so a document nested deeper
// than that cannot be shown as written; converting it first would also take seconds and can
// exhaust the worker's stack. Measured in WebKitGTK 2.50 with DOMParser, the parser the
// sanitiser uses: 510 nested blockquotes inside body are kept, the 511th lands beside the
// 510th.

/** Element levels below body that the engine's HTML parser keeps nested. */
export const MAX_ELEMENT_DEPTH = 510;

/** True when the converted `markdown` would nest deeper than the engine can show. */
export function tooDeeplyNested(markdown: string): boolean {
  return containerDepth(markdown) > MAX_ELEMENT_DEPTH;
}

/**
 * A lower bound of the element depth the containers of `markdown` produce: a block quote is
 * one element, a list level two (the list and its item). Only markers that certainly open a
 * container are counted: those next to each other at the start of lines outside fenced code.
 * Anything less certain (indented lines, tabs, thematic breaks, list items that may continue
 * a paragraph: empty ones, ordered ones not starting at 1) ends the count of its line, and an
 * HTML block, or fenced code whose extent is unsure, ends the count of the document.
 */
export function containerDepth(markdown: string): number {
  let deepest = 0;
  let fence: Fence | null = null;
  let start = 0;
  while (start <= markdown.length) {
    let end = markdown.indexOf('\n', start);
    if (end === -1) end = markdown.length;
    const line = markdown.slice(start, end);
    start = end + 1;
    if (fence !== null) {
      const where = placeInFence(fence, line);
      if (where === 'unsure') return deepest;
      if (where === 'closing') fence = null;
      continue;
    }
    const scan = scanLine(line);
    deepest = Math.max(deepest, scan.depth);
    if (scan.block === UNSURE) return deepest;
    fence = scan.block;
  }
  return deepest;
}

/**
 * Fenced code recognised for certain, in plain containers that start at the first column
 * (quotes alone, list items alone, or none): its lines hold no containers.
 */
interface Fence {
  quotes: number;
  indent: number; // the column where the content of its list item starts
  closing: RegExp;
}

/** A block whose extent is unsure (HTML, fences elsewhere): it may hold every later line. */
const UNSURE: Fence = { quotes: 0, indent: 0, closing: /$^/ };

/**
 * Where `line` stands relative to an open fence. A line that leaves the fence's containers
 * is unsure: marked's own rules for lazy lines decide what follows.
 */
function placeInFence(fence: Fence, line: string): 'inside' | 'closing' | 'unsure' {
  let at = 0;
  for (let q = 0; q < fence.quotes; q++) {
    let spaces = 0;
    while (line[at] === ' ' && spaces < 3) { at++; spaces++; }
    if (line[at] !== '>') return 'unsure';
    at++;
    if (line[at] === ' ') at++;
  }
  const rest = line.slice(at);
  if (BLANK.test(rest)) return 'inside';
  const lead = rest.length - rest.trimStart().length;
  // A tab's width depends on its column.
  if (lead < fence.indent || rest.slice(0, lead).includes('\t')) return 'unsure';
  return fence.closing.test(rest.slice(fence.indent)) ? 'closing' : 'inside';
}

const BLANK = /^\s*$/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
// What may stand before a block's opening on an unsure line: markers and blanks of any kind.
const ANY_MARKERS = /^(?:[ \t>]|[-+*](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))*/;

/** The fence or HTML block opened by `rest`, if it opens one. */
function blockAt(rest: string, certain: boolean, quotes: number, indent: number): Fence | null {
  if (rest[0] === '<') return UNSURE;
  const fence = FENCE.exec(rest);
  if (fence === null || (fence[1]![0] === '`' && fence[2]!.includes('`'))) return null;
  if (!certain) return UNSURE;
  return { quotes, indent, closing: new RegExp(`^ {0,3}${fence[1]![0]}{${fence[1]!.length},}[ \\t]*$`) };
}

interface LineScan {
  depth: number;
  block: Fence | null;
}

/**
 * Where the thematic break that ends `line` starts, if one does: the earliest index from
 * which the line holds only one of - * _ (three times or more) with blanks. -1 for none.
 */
function breakStart(line: string): number {
  let end = line.length;
  while (end > 0 && ' \t\r'.includes(line[end - 1]!)) end--;
  const c = line[end - 1];
  if (c !== '-' && c !== '*' && c !== '_') return -1;
  let start = end;
  let count = 0;
  for (let i = end - 1; i >= 0; i--) {
    const d = line[i]!;
    if (d === c) { count++; start = i; } else if (d !== ' ' && d !== '\t') break;
  }
  return count >= 3 ? start : -1;
}

function scanLine(line: string): LineScan {
  let depth = 0;
  let quotes = 0;
  let listIndent = 0; // the column where the content of the last list item starts
  let afterItem = false;
  let at = 0;
  let sure = false; // the count ended at the line's content, not at something unsure
  let breakAt: number | undefined;
  for (let markers = 0; ; markers++) {
    let spaces = 0;
    while (line[at] === ' ') { at++; spaces++; }
    if (spaces > (markers === 0 ? 3 : 4)) break;
    if (afterItem) listIndent = at;
    afterItem = false;
    const c = line[at];
    if (c === '>') {
      depth += 1;
      if (quotes === markers) quotes++;
      at++;
      continue;
    }
    // A list item that may continue a paragraph (one in a quote included) is no certain list.
    const mayContinue = quotes === markers;
    if (c === '-' || c === '+' || c === '*') {
      breakAt ??= breakStart(line);
      // From here on the line is a thematic break, unless fewer than three marks remain.
      if (breakAt !== -1 && at >= breakAt && breakStart(line.slice(at)) === 0) break;
      if (!(line[at + 1] === ' ' || at + 1 === line.length)) { sure = true; break; }
      if (mayContinue && BLANK.test(line.slice(at + 1))) break;
      depth += 2;
      at++;
      afterItem = true;
      continue;
    }
    const ordered = /^(\d{1,9})[.)](?: |$)/.exec(line.slice(at, at + 12));
    if (ordered !== null) {
      // Only a list starting at 1 may interrupt a paragraph, and only with some text.
      if (mayContinue && (ordered[1] !== '1' || BLANK.test(line.slice(at + ordered[0].length)))) break;
      depth += 2;
      at += ordered[0].length - (ordered[0].endsWith(' ') ? 1 : 0);
      afterItem = true;
      continue;
    }
    sure = c !== '\t';
    break;
  }
  const rest = line.slice(at);
  if (!sure) return { depth, block: blockAt(rest.slice(ANY_MARKERS.exec(rest)![0].length), false, 0, 0) };
  // The block's own containers are known when they start at the line's first column: quotes
  // alone, list items alone, or none. Elsewhere the line may sit in a list item of lines above.
  const fromFirstColumn = line[0] !== ' ';
  const plainQuotes = quotes > 0 && depth === quotes;
  const plainList = quotes === 0;
  const certain = fromFirstColumn && (plainQuotes || plainList);
  return { depth, block: blockAt(rest, certain, plainQuotes ? quotes : 0, plainList ? listIndent : 0) };
}
