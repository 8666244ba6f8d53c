// The editor's draft converted again after each edit, converting only the pieces the edit
// touched. It keeps the last text it converted and its pieces (cut where convertInParts may cut:
// marked is between two top-level blocks with nothing open, so a piece lexes the same on its
// own as inside the whole). The new text is compared with the last one; the pieces before the
// change are kept, the text from the start of the piece holding the change is cut again up to
// the first old cut past the change that is still a cut, and the pieces from there on are
// kept. What ties a piece to the others is followed soundly:
// - link reference definitions: every piece is converted with the whole document's
//   definitions; when they change at all, every piece is converted again;
// - an `<a` left open by raw HTML (marked makes no autolinks until it closes): a piece is
//   converted again when the state it starts in changed;
// - raw HTML open across pieces: pieces are grouped again, over the whole document, so that
//   each group closes what it opens (see RawHtmlBalance);
// - front matter: converted with the text each time and put before the first group;
// - fences and raw HTML blocks that swallow what follows: no cut lies inside them, so the
//   text is cut again until their end;
// - heading ids: numbered by the page over the whole preview.
// The groups joined are exactly parseMarkdown's HTML for the whole text.
import type { Links, MarkedOptions, Lexer } from 'marked';
import { conversionOptions } from './convert';
import { splitFrontMatter } from './front-matter';
import { TooDeeplyNestedError } from './messages';
import { tooDeeplyNested } from './nesting';
import { convertLexed, cutCandidates, FIRST_PART_BYTES, lexBlocks, PART_BYTES, RawHtmlBalance, rawHtmlOf, type ConvertedPart } from './progressive';

/** One piece of the text, between two cuts. */
interface Piece {
  /** Where it starts in the text after the front matter. */
  from: number;
  text: string;
  /** The definitions it makes, in its own order, the first of a label winning. */
  definitions: [string, Links[string]][];
  /** Its HTML, or null while it is still to be converted with the current definitions. */
  html: string | null;
  /** Whether an `<a` from raw HTML before it was open where it starts, when it was converted. */
  inLinkBefore: boolean;
  inLinkAfter: boolean;
  /** Its raw HTML, for grouping. */
  raws: string[];
  /** Its blocks, lexed and not yet converted. */
  lexed: Lexer | null;
}

/** What the last conversion left to compare with. */
interface Converted {
  body: string;
  pieces: Piece[];
  links: Links;
}

/** How far into a line cutCandidates looks to tell whether it may start a piece. */
const CUT_LOOKAHEAD = 8;

/** Gives the caller a chance to stop between groups; resolves false to stop there. */
export type Pause = () => Promise<boolean>;

export class DraftConversion {
  private last: Converted | null = null;
  /** How many pieces the last convert() converted, of how many. */
  readonly lastRun = { converted: 0, pieces: 0 };
  private readonly options: MarkedOptions = { ...conversionOptions(), async: false };

  constructor(private readonly sizes = { first: FIRST_PART_BYTES, size: PART_BYTES }) {}

  /** Forgets the last text: the next one is converted whole. */
  reset(): void {
    this.last = null;
  }

  /**
   * Converts `markdown` and hands every group to `emit`, in order (the same shape as
   * convertInParts, each index once). `pause` is called between groups; when it resolves
   * false, the rest is not sent, and what was converted is still kept for the next text.
   * Throws what marked throws, and TooDeeplyNestedError; the last text is forgotten then.
   */
  async convert(markdown: string, emit: (part: ConvertedPart) => void, pause?: Pause): Promise<void> {
    try {
      await this.convertTracked(markdown, emit, pause);
    } catch (error) {
      this.last = null;
      throw error;
    }
  }

  private async convertTracked(markdown: string, emit: (part: ConvertedPart) => void, pause?: Pause): Promise<void> {
    let text = markdown.startsWith('\uFEFF') ? markdown.slice(1) : markdown;
    if (tooDeeplyNested(text)) throw new TooDeeplyNestedError();
    text = text.replace(/\r\n|\r/g, '\n');
    const frontMatter = splitFrontMatter(text);
    const body = frontMatter === null ? text : frontMatter.body;
    const skipped = text.length - body.length;
    const pieces = this.cut(body);
    const links = definitionsOf(pieces);
    if (this.last === null || !sameDefinitions(this.last.links, links)) {
      for (const piece of pieces) piece.html = null;
    }
    this.last = { body, pieces, links };
    this.lastRun.converted = 0;
    this.lastRun.pieces = pieces.length;

    const balance = new RawHtmlBalance();
    let group: Piece[] = [];
    let index = 0;
    let inLink = false;
    const lead = frontMatter?.html ?? '';
    for (let i = 0; i < pieces.length; i++) {
      const piece = pieces[i]!;
      if (piece.html === null || piece.inLinkBefore !== inLink) this.convertPiece(piece, links, inLink);
      inLink = piece.inLinkAfter;
      balance.followRaw(piece.raws);
      group.push(piece);
      if (!balance.balanced && i + 1 < pieces.length) continue;
      const html = group.map((part) => part.html).join('');
      emit({ index, html: index === 0 ? lead + html : html, from: index === 0 ? 0 : skipped + group[0]!.from });
      index++;
      group = [];
      if (pause !== undefined && i + 1 < pieces.length && !(await pause())) return;
    }
  }

  /**
   * The pieces of `body`: the last ones where the text around them did not change, new ones
   * (still to be converted) where it did.
   */
  private cut(body: string): Piece[] {
    const last = this.last;
    if (last === null) return this.cutFrom(body, 0);
    const old = last.body;
    let prefix = 0;
    const shorter = Math.min(old.length, body.length);
    while (prefix < shorter && old.charCodeAt(prefix) === body.charCodeAt(prefix)) prefix++;
    if (prefix === old.length && prefix === body.length) return last.pieces;
    let suffix = 0;
    while (suffix < shorter - prefix
      && old.charCodeAt(old.length - 1 - suffix) === body.charCodeAt(body.length - 1 - suffix)) suffix++;
    // A cut is kept only a whole line start before the change: whether a line may start a
    // piece depends on its first characters, and on the line before it being blank.
    const first = Math.max(0, pieceAt(last.pieces, prefix - CUT_LOOKAHEAD));
    const start = last.pieces[first]?.from ?? 0;
    const oldEnd = old.length - suffix;
    const shift = body.length - old.length;
    // Old cuts past the change, by their place in the new text.
    const kept = new Map<number, number>();
    for (let i = first + 1; i < last.pieces.length; i++) {
      const from = last.pieces[i]!.from;
      if (from >= oldEnd) kept.set(from + shift, i);
    }
    const reused = (cut: number): Piece[] | null => {
      const at = kept.get(cut);
      if (at === undefined) return null;
      return last.pieces.slice(at).map((piece) => ({ ...piece, from: piece.from + shift }));
    };
    return [...last.pieces.slice(0, first), ...this.cutFrom(body, start, reused)];
  }

  /**
   * New pieces from `start` (0 or a cut) to the end, or up to the first cut where `rest` gives
   * the pieces that follow.
   */
  private cutFrom(body: string, start: number, rest: (cut: number) => Piece[] | null = () => null): Piece[] {
    const pieces: Piece[] = [];
    let from = start;
    let next = start + (start === 0 ? this.sizes.first : this.sizes.size);
    for (const cut of cutCandidates(body, start)) {
      const after = rest(cut);
      if (after !== null) {
        return [...pieces, newPiece(body.slice(from, cut), from, this.options), ...after];
      }
      if (cut < next) continue;
      pieces.push(newPiece(body.slice(from, cut), from, this.options));
      from = cut;
      next = cut + this.sizes.size;
    }
    pieces.push(newPiece(body.slice(from), from, this.options));
    return pieces;
  }

  private convertPiece(piece: Piece, links: Links, inLink: boolean): void {
    const lexed = piece.lexed ?? lexBlocks(piece.text, Object.create(null) as Links, this.options);
    piece.lexed = null;
    this.lastRun.converted++;
    const converted = convertLexed(lexed, links, inLink, this.options);
    piece.html = converted.html;
    piece.inLinkBefore = inLink;
    piece.inLinkAfter = converted.inLink;
    piece.raws = rawHtmlOf(converted.tokens);
  }
}

/** A piece of new text: its blocks lexed now, for its definitions; converted later. */
function newPiece(text: string, from: number, options: MarkedOptions): Piece {
  const own = Object.create(null) as Links;
  const lexed = lexBlocks(text, own, options);
  return { from, text, definitions: Object.entries(own), html: null, inLinkBefore: false, inLinkAfter: false, raws: [], lexed };
}

/** The index of the piece holding offset `at` (-1 before the first). */
function pieceAt(pieces: readonly Piece[], at: number): number {
  let low = 0;
  let high = pieces.length - 1;
  if (at < 0) return -1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (pieces[middle]!.from <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The document's definitions: the first of each label, in document order, as marked keeps them. */
function definitionsOf(pieces: readonly Piece[]): Links {
  const links = Object.create(null) as Links;
  for (const piece of pieces) {
    for (const [label, link] of piece.definitions) if (!Object.hasOwn(links, label)) links[label] = link;
  }
  return links;
}

function sameDefinitions(a: Links, b: Links): boolean {
  const labels = Object.keys(a);
  if (labels.length !== Object.keys(b).length) return false;
  return labels.every((label) => Object.hasOwn(b, label) && a[label]!.href === b[label]!.href && a[label]!.title === b[label]!.title);
}

/**
 * The keys of the draft's parts as the page shows them, so that a part the page already shows is
 * named by its key instead of sent again.
 */
export class DraftPartKeys {
  /** The HTML of the parts the page may still show, by key. */
  private parts = new Map<number, string>();
  private last = 0;

  /** A key for a part sent with `html`. */
  add(html: string): number {
    this.parts.set(++this.last, html);
    return this.last;
  }

  /**
   * Starts a render over the parts the page shows (`shown`, in its order) and gives what finds
   * a shown part with the same HTML: each usable once, and only in the page's order, since the
   * page keeps a part named and drops the shown parts before it that were not named.
   */
  shown(shown: readonly number[]): (html: string) => number | undefined {
    const kept = new Map<number, string>();
    const byHtml = new Map<string, number[]>();
    shown.forEach((key, place) => {
      const html = this.parts.get(key);
      if (html === undefined) return;
      kept.set(key, html);
      const same = byHtml.get(html);
      if (same === undefined) byHtml.set(html, [place]);
      else same.push(place);
    });
    // Parts no longer shown are never named again.
    this.parts = kept;
    let passed = -1;
    return (html) => {
      const places = byHtml.get(html);
      while (places !== undefined && places.length > 0 && places[0]! <= passed) places.shift();
      const place = places?.shift();
      if (place === undefined) return undefined;
      passed = place;
      return shown[place];
    };
  }
}
