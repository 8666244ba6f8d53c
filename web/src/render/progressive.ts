// Converting a long document in parts, so that its beginning can be shown while the rest is
// still being converted. The parts joined are exactly parseMarkdown's HTML for the whole text:
// the text is cut only where marked is between two top-level blocks with nothing open, link
// reference definitions made by earlier parts are known to later ones, a part that looked up
// a label defined only further down is converted again once every definition is known, and
// parts are grouped so that raw HTML opened in one part is closed in the same group (each group
// is parsed by the page on its own). The one exception is a block too large for the engine to
// lay out in reasonable time, which is shown as its text (see tooLargeToLayOut).
import { Lexer, Parser, type Links, type MarkedOptions, type Token, type Tokens } from 'marked';
import { conversionOptions } from './convert';
import { escapeHtml } from './escape';
import { splitFrontMatter } from './front-matter';
import { TooDeeplyNestedError } from './messages';
import { tooDeeplyNested } from './nesting';

/** One group of parts, ready to be sanitised and shown on its own. */
export interface ConvertedPart {
  /** 0, 1, 2… in document order; a part sent again replaces the one with the same index. */
  index: number;
  html: string;
  /** Where the part's text starts in the document (line ends made LF, a leading mark removed). */
  from: number;
}

/** Where a part may end: the first one small, for the first screen, then larger ones. */
export const FIRST_PART_BYTES = 8 * 1024;
export const PART_BYTES = 16 * 1024;

const BLANK = /^[ \t]*$/;
// A top-level block that no open container or paragraph can swallow after a blank line: an
// ATX heading, or a paragraph line starting with a letter at the margin.
const SAFE_START = /^(?:#{1,6}(?:[ \t]|$)|[A-Za-z\u00C0-\u024F])/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// Raw HTML blocks that a blank line does not end (script, pre, style, textarea, comments,
// processing instructions, declarations, CDATA), with the text that ends each.
const RAW_BLOCKS: readonly [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/**
 * Offsets where the text may be cut into parts: the start of a line that begins a top-level
 * block after a blank line, outside fenced code and raw HTML blocks. The first cut comes after
 * `first` characters, later ones at least `size` characters apart.
 */
export function cutPoints(text: string, first = FIRST_PART_BYTES, size = PART_BYTES): number[] {
  const cuts: number[] = [];
  let fence: string | null = null;
  let rawEnd: RegExp | null = null;
  let previousBlank = false;
  let next = first;
  for (let start = 0; start < text.length; ) {
    const newline = text.indexOf('\n', start);
    const end = newline === -1 ? text.length : newline;
    const line = text.slice(start, end);
    if (fence !== null) {
      const close = FENCE.exec(line);
      if (close !== null && close[1]![0] === fence[0] && close[1]!.length >= fence.length
        && BLANK.test(line.slice(close[0].length))) fence = null;
    } else if (rawEnd !== null) {
      if (rawEnd.test(line)) rawEnd = null;
    } else {
      if (previousBlank && start >= next && SAFE_START.test(line)) {
        cuts.push(start);
        next = start + size;
      }
      const open = FENCE.exec(line);
      if (open !== null && !(open[1]![0] === '`' && line.slice(open[0].length).includes('`'))) {
        fence = open[1]!;
      } else {
        for (const [begin, close] of RAW_BLOCKS) {
          if (!begin.test(line)) continue;
          if (!close.test(line.slice(line.indexOf('<') + 1))) rawEnd = close;
          break;
        }
      }
    }
    previousBlank = fence === null && rawEnd === null && BLANK.test(line);
    start = end + 1;
  }
  return cuts;
}

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source',
  'track', 'wbr',
]);
const RAW_TEXT_ELEMENTS = new Set([
  'script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript',
  'plaintext',
]);
const TAG = /<!--[\s\S]*?-->|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>|<!--|<(?:[!?])/g;
/** What TAG still finds where no ">" follows: the start of a comment, declaration or instruction. */
const UNCLOSED_OPENING = /<[!?]/;

/**
 * Follows the elements that raw HTML opens and closes across parts. Generated markup is always
 * balanced; only the document's own HTML can leave an element open, and a cut inside one would
 * make the page parse the two sides differently. Anything it cannot follow for sure (an element
 * closed out of order, an unclosed comment, script-like text) keeps every later part joined.
 */
export class RawHtmlBalance {
  private readonly open: string[] = [];
  private lost = false;

  /** True when no raw element is open: a part may end here. */
  get balanced(): boolean {
    return !this.lost && this.open.length === 0;
  }

  follow(tokens: readonly Token[]): void {
    if (this.lost) return;
    walk(tokens, (token) => {
      if (token.type === 'html') this.read((token as Tokens.HTML | Tokens.Tag).raw);
    });
  }

  private read(html: string): void {
    // Past the last ">" no tag or comment can end, but each "<div" there would make the pattern
    // scan to the end before it fails: time quadratic in a long unclosed tag. There only the
    // openings that leave the balance lost remain to be found.
    const end = html.lastIndexOf('>') + 1;
    if (UNCLOSED_OPENING.test(html.slice(end))) this.lost = true;
    for (const match of html.slice(0, end).matchAll(TAG)) {
      if (this.lost) return;
      const [whole, closing, rawName, selfClosing] = match;
      if (rawName === undefined) {
        if (!whole.endsWith('-->')) this.lost = true;
        continue;
      }
      const name = rawName.toLowerCase();
      if (RAW_TEXT_ELEMENTS.has(name)) this.lost = true;
      else if (VOID_ELEMENTS.has(name) || selfClosing === '/') continue;
      else if (closing !== '/') this.open.push(name);
      else if (this.open.at(-1) === name) this.open.pop();
      else if (this.open.includes(name)) this.lost = true;
      // A stray end tag is dropped by the parser where it stands.
    }
  }
}

function walk(tokens: readonly Token[], visit: (token: Token) => void): void {
  for (const token of tokens) {
    visit(token);
    const nested = token as { tokens?: Token[]; items?: Tokens.ListItem[]; header?: Tokens.TableCell[]; rows?: Tokens.TableCell[][] };
    if (nested.tokens) walk(nested.tokens, visit);
    if (nested.items) for (const item of nested.items) walk(item.tokens, visit);
    if (nested.header) for (const cell of nested.header) walk(cell.tokens, visit);
    if (nested.rows) for (const row of nested.rows) for (const cell of row) walk(cell.tokens, visit);
  }
}

/**
 * Past these, one block costs the engine's layout far more than its size: inline elements in
 * one paragraph (time quadratic in their number: 25 000 take about 2.5 s, 250 000 over four
 * minutes), characters with no space to wrap at (1 MB: 10 s) and table cells (330 000: 15 s).
 */
export const BLOCK_LIMITS = { elements: 30_000, word: 100_000, cells: 100_000 } as const;

/** Shown above a block that is shown as its text. */
export const BLOCK_AS_TEXT = 'Este bloco é grande demais para ser exibido formatado e aparece como texto simples.';

/** The longest run of characters without white space in `text`. */
function longestWord(text: string): number {
  let longest = 0;
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 32 || c === 10 || c === 9 || c === 13) run = 0;
    else if (++run > longest) longest = run;
  }
  return longest;
}

/** Whether a top-level paragraph, heading or table is past BLOCK_LIMITS. */
function tooLargeToLayOut(token: Token): boolean {
  if (token.type === 'table') {
    const table = token as Tokens.Table;
    return table.header.length * (table.rows.length + 1) > BLOCK_LIMITS.cells || longestWord(token.raw) > BLOCK_LIMITS.word;
  }
  if (token.type !== 'paragraph' && token.type !== 'heading') return false;
  // Each element and each character of a word takes at least one character of the source.
  if (token.raw.length <= Math.min(BLOCK_LIMITS.word, BLOCK_LIMITS.elements)) return false;
  if (longestWord(token.raw) > BLOCK_LIMITS.word) return true;
  let elements = 0;
  walk((token as Tokens.Paragraph).tokens, (inline) => {
    if (inline.type !== 'text' && inline.type !== 'escape') elements++;
  });
  return elements > BLOCK_LIMITS.elements;
}

/** A block past BLOCK_LIMITS as raw HTML: a notice, then its Markdown as wrapped plain text. */
function asText(token: Token): Tokens.HTML {
  const text = `<div class="block-as-text"><p class="block-as-text-notice">${BLOCK_AS_TEXT}</p>`
    + `<pre class="block-as-text-source">${escapeHtml(token.raw.trimEnd())}</pre></div>\n`;
  return { type: 'html', block: true, pre: false, raw: token.raw, text };
}

/** One piece of text converted with the definitions known so far. */
interface Piece {
  text: string;
  /** Its offset in the whole text. */
  from: number;
  html: string;
  /** Labels looked up while converting and not defined at that point. */
  missed: Set<string>;
  /**
   * Whether raw HTML before the piece left an `<a` open: marked then makes no autolinks until
   * an `</a>`, across paragraphs, so the state runs on from one piece into the next.
   */
  inLink: boolean;
}

interface Converted {
  piece: Piece;
  tokens: Token[];
  /** The state the next piece starts in. */
  inLink: boolean;
}

/** Converts one piece; marked adds its own definitions to `links`, after those before it. */
function convertPiece(text: string, from: number, links: Links, inLink: boolean, options: MarkedOptions): Converted {
  const lexer = new Lexer(options);
  const tokens = lexer.tokens;
  tokens.links = links;
  // The same steps as Lexer.lex, with the inline pass watching the labels it misses.
  lexer.blockTokens(text, tokens);
  const missed = new Set<string>();
  tokens.links = new Proxy(links, {
    get(target, key) {
      if (typeof key === 'string' && !Object.hasOwn(target, key)) missed.add(key);
      return Reflect.get(target, key);
    },
    getOwnPropertyDescriptor(target, key) {
      if (typeof key === 'string' && !Object.hasOwn(target, key)) missed.add(key);
      return Reflect.getOwnPropertyDescriptor(target, key);
    },
  });
  lexer.state.inLink = inLink;
  for (const queued of lexer.inlineQueue) {
    lexer.state.inRawBlock = false;
    lexer.inlineTokens(queued.src, queued.tokens);
  }
  lexer.inlineQueue = [];
  tokens.links = links;
  tokens.forEach((token, i) => {
    if (tooLargeToLayOut(token)) tokens[i] = asText(token);
  });
  const html = new Parser(options).parse(tokens);
  return { piece: { text, from, html, missed, inLink }, tokens, inLink: lexer.state.inLink };
}

/**
 * Converts `markdown` in parts and hands each to `emit` in order; a part sent a second time
 * (same index) replaces the first. Throws what marked throws.
 */
export function convertInParts(
  markdown: string,
  emit: (part: ConvertedPart) => void,
  sizes: { first: number; size: number } = { first: FIRST_PART_BYTES, size: PART_BYTES },
): void {
  const options: MarkedOptions = { ...conversionOptions(), async: false };
  let text = markdown.startsWith('\uFEFF') ? markdown.slice(1) : markdown;
  if (tooDeeplyNested(text)) throw new TooDeeplyNestedError();
  text = text.replace(/\r\n|\r/g, '\n');
  // The front matter's table goes before the first part; the rest is cut and converted alone.
  // Parts keep their offsets in the whole text; the first one starts at 0, with the table.
  const frontMatter = splitFrontMatter(text);
  const skipped = frontMatter === null ? 0 : text.length - frontMatter.body.length;
  if (frontMatter !== null) text = frontMatter.body;
  const lead = (index: number, html: string) => (index === 0 && frontMatter !== null ? frontMatter.html + html : html);
  const start = (index: number, group: readonly Piece[]) => (index === 0 ? 0 : group[0]!.from);
  const bounds = [0, ...cutPoints(text, sizes.first, sizes.size), text.length];
  const balance = new RawHtmlBalance();
  const groups: Piece[][] = [];
  let pending: Piece[] = [];
  const links: Links = Object.create(null) as Links;
  let inLink = false;
  const send = (): void => {
    groups.push(pending);
    const index = groups.length - 1;
    emit({ index, html: lead(index, pending.map((piece) => piece.html).join('')), from: start(index, pending) });
    pending = [];
  };
  for (let i = 0; i + 1 < bounds.length; i++) {
    const converted = convertPiece(text.slice(bounds[i], bounds[i + 1]), skipped + bounds[i]!, links, inLink, options);
    inLink = converted.inLink;
    balance.follow(converted.tokens);
    pending.push(converted.piece);
    if (balance.balanced) send();
  }
  if (pending.length > 0 || (groups.length === 0 && frontMatter !== null)) send();
  // Labels defined further down than where they were used: those parts again, with all of them.
  groups.forEach((group, index) => {
    if (!group.some((piece) => [...piece.missed].some((label) => Object.hasOwn(links, label)))) return;
    const html = group.map((piece) => convertPiece(piece.text, piece.from, links, piece.inLink, options).piece.html).join('');
    emit({ index, html: lead(index, html), from: start(index, group) });
  });
}
