// marked's rules, rewritten into forms that JavaScriptCore runs fast, matching exactly as before.
//
// JavaScriptCore keeps a record for every pass of a repeated group that may have to be undone.
// Its compiled matcher has room for about fifty such records per exec; past that it gives up and
// runs the whole exec again in its interpreter, which takes hundreds of microseconds even for a
// short string. marked repeats groups once per character (a link's address
// `(?:\\[^ …]|\\(?=[ \t\n])|[^ \t\n\x00-\x1f\\()]|\(…\))+` is one pass per character), so every
// link with an address longer than that paid the price, and every paragraph holding one paid it
// again when marked masks links before emphasis.

/**
 * One parsed piece of a pattern: its text, and for a group the text inside it (`body`) and what
 * its opening says (`?:`, `?=`, a capture…).
 */
interface Piece {
  text: string;
  body?: string;
  opening?: string;
}

/** The index just past the character class that opens at `at` (which holds "["). */
function classEnd(source: string, at: number): number {
  let i = at + 1;
  if (source[i] === '^') i++;
  // A "]" first in a class is a literal only outside JavaScript; here "[]" is an empty class.
  for (; i < source.length; i++) {
    if (source[i] === '\\') i++;
    else if (source[i] === ']') return i + 1;
  }
  throw new SyntaxError(`unclosed class in ${source}`);
}

/** The index of the ")" that closes the group opening at `at`. */
function groupEnd(source: string, at: number): number {
  let depth = 0;
  for (let i = at; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (c === '[') i = classEnd(source, i) - 1;
    else if (c === '(') depth++;
    else if (c === ')' && --depth === 0) return i;
  }
  throw new SyntaxError(`unclosed group in ${source}`);
}

const GROUP_OPENING = /^\((\?(?::|=|!|<=|<!|<[A-Za-z_$][\w$]*>))?/;

/** The atoms of `source` (a sequence without top-level "|"), each with its quantifier apart. */
function atoms(source: string): Piece[] {
  const pieces: Piece[] = [];
  let i = 0;
  while (i < source.length) {
    const c = source[i]!;
    let end: number;
    let piece: Piece;
    if (c === '(') {
      end = groupEnd(source, i) + 1;
      const opening = GROUP_OPENING.exec(source.slice(i))![0];
      piece = { text: source.slice(i, end), body: source.slice(i + opening.length, end - 1), opening };
    } else if (c === '[') {
      end = classEnd(source, i);
      piece = { text: source.slice(i, end) };
    } else if (c === '\\') {
      const escape = /^\\(?:[pPk]\{[^}]*\}|k<[^>]*>|u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|c[A-Za-z]|[\s\S])/
        .exec(source.slice(i))![0];
      end = i + escape.length;
      piece = { text: escape };
    } else {
      const quantifier = /^(?:[*+?]|\{\d+(?:,\d*)?\})\??/.exec(source.slice(i));
      end = i + (quantifier ? quantifier[0].length : 1);
      piece = { text: source.slice(i, end) };
    }
    pieces.push(piece);
    i = end;
  }
  return pieces;
}

/** The top-level alternatives of `source`. */
function alternatives(source: string): string[] {
  const found: string[] = [];
  let start = 0;
  let depth = 0;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (c === '[') i = classEnd(source, i) - 1;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) {
      found.push(source.slice(start, i));
      start = i + 1;
    }
  }
  found.push(source.slice(start));
  return found;
}

function isQuantifier(text: string | undefined): boolean {
  return text !== undefined && /^(?:[*+?]|\{\d+(?:,\d*)?\})\??$/.test(text);
}

function hasCapture(source: string): boolean {
  return atoms(source).some((piece) =>
    piece.opening !== undefined && (!piece.opening.startsWith('(?') || /^\(\?<[^=!]/.test(piece.opening)
      || hasCapture(piece.body!)));
}

/**
 * Whether `alternative` is one atom that always takes exactly one character: a class, ".", a
 * class escape or a literal (not a back-reference, not an assertion).
 */
function isOneCharacter(alternative: string): boolean {
  const pieces = atoms(alternative);
  return pieces.length === 1 && pieces[0]!.body === undefined
    && /^(?:\[|\\[^1-9bBk]|[^\\^$|?*+()[\]{}])/.test(pieces[0]!.text);
}

const CONTROL_ESCAPES: Record<string, string> = {
  '\\n': '\n', '\\t': '\t', '\\r': '\r', '\\f': '\f', '\\v': '\v',
};

/**
 * The literal character every match of `alternative` starts with, or null when it has none: the
 * first atom is a literal, repeated at least once if repeated at all.
 */
function firstLiteral(alternative: string): string | null {
  const [first, second] = atoms(alternative);
  if (first === undefined) return null;
  if (isQuantifier(second?.text) && !/^(?:\+|\{[1-9])/.test(second!.text)) return null;
  const text = first.text;
  // Half of a surrogate pair is no character of its own under the u flag.
  if (/[\uD800-\uDFFF]/.test(text)) return null;
  const control = CONTROL_ESCAPES[text];
  if (control !== undefined) return control;
  if (/^\\[\^$\\.*+?()[\]{}|/-]$/.test(text)) return text[1]!;
  if (/^[^\\^$.|?*+()[\]{}]$/.test(text)) return text;
  return null;
}

/** Whether the one-character alternative `single` can match `character` under `flags`. */
function classMatches(single: string, character: string, flags: string): boolean {
  const test = new RegExp(`^(?:${single})$`, flags.replace(/[gy]/g, ''));
  return test.test(character) || test.test(character.toLowerCase()) || test.test(character.toUpperCase());
}

/**
 * `(?:A|B|c)*` as `c*(?:(?:A|B)c*)*`, where c is one character class and A and B each start with
 * a literal character that c cannot match (likewise for `*?`, `+`, `+?`). Each pass of the group
 * still takes a character of c or one whole A or B, and which one can start at a position is
 * decided by that position's character alone, so the rewritten form tries the same end positions
 * in the same order: a greedy loop ends last-first, a lazy one first-last, and c's run gives back
 * or takes one character at a time exactly as the passes of the original group did. A group
 * holding a capture is left as written: its capture is cleared on every pass, which a run outside
 * the group could not reproduce. Returns null when the group is not of this form.
 */
function unrolledLoop(body: string, quantifier: string, flags: string): string | null {
  if (!['*', '*?', '+', '+?'].includes(quantifier) || hasCapture(body)) return null;
  const options = alternatives(body);
  const singles = options.filter(isOneCharacter);
  if (singles.length !== 1) return null;
  const single = singles[0]!;
  const others = options.filter((option) => option !== single);
  for (const other of others) {
    const first = firstLiteral(other);
    if (first === null || classMatches(single, first, flags)) return null;
  }
  const lazy = quantifier.endsWith('?') ? '?' : '';
  const run = `${single}*${lazy}`;
  const loop = others.length === 0 ? run : `${run}(?:(?:${others.join('|')})${run})*${lazy}`;
  return quantifier.startsWith('+') ? `(?:${body})${loop}` : loop;
}

/**
 * `source` with every repeated group that `unrolledLoop` can rewrite rewritten, innermost first.
 * Everything else is kept character for character.
 */
export function unrollCharacterLoops(source: string, flags: string): string {
  return alternatives(source).map((alternative) => {
    const parts = atoms(alternative);
    let text = '';
    for (let i = 0; i < parts.length; i++) {
      const piece = parts[i]!;
      if (piece.body === undefined) {
        text += piece.text;
        continue;
      }
      // A lookbehind matches right to left, where a greedy loop gives back from the other end.
      const behind = piece.opening!.startsWith('(?<=') || piece.opening!.startsWith('(?<!');
      const body = behind ? piece.body : unrollCharacterLoops(piece.body, flags);
      const next = parts[i + 1]?.text;
      const unrolled = piece.opening === '(?:' && next !== undefined ? unrolledLoop(body, next, flags) : null;
      if (unrolled === null) {
        text += `${piece.opening}${body})`;
      } else {
        text += unrolled;
        i++;
      }
    }
    return text;
  }).join('|');
}

/**
 * The rules with loops over single characters that meet long text: links, link definitions and
 * references, the masking of links, strike-through, setext headings. Reading every rule would
 * cost each render's fresh worker some 25 ms before it starts.
 */
const LOOPING_RULES = new Set([
  'def', 'lheading', 'lheadingAfterDef', 'blockSkip', 'del', 'link', 'nolink', 'reflink', 'reflinkSearch',
]);

/**
 * Replaces those patterns of marked's rule tables by their rewritten forms (same flags, a new
 * object only where the text changed). Call before anything else wraps the patterns.
 */
export function rewriteRuleForms(...tables: Record<string, unknown>[]): void {
  for (const rules of tables) {
    for (const [name, rule] of Object.entries(rules)) {
      if (!(rule instanceof RegExp) || !LOOPING_RULES.has(name)) continue;
      try {
        const source = unrollCharacterLoops(rule.source, rule.flags);
        if (source !== rule.source) rules[name] = new RegExp(source, rule.flags);
      } catch {
        // A rule written in a way this reader does not follow stays as marked wrote it: slower
        // in JavaScriptCore, never wrong.
      }
    }
  }
}

// JavaScriptCore compiles no pattern holding a lookbehind: such a pattern runs in the
// interpreter from end to end, ten times slower. Two rules that run on every piece of text have
// one. Each is replaced by the same pattern without its lookbehinds, which matches wherever the
// original does and, being tried in the same order, finds the original's match unless it stopped
// where only a dropped lookbehind could have stopped the original from matching; that case is
// recognised from the match and handed to the original rule.

/**
 * `rule` without the given lookbehinds (each written once in it), handing to `rule` itself every
 * match that `keeps` refuses.
 */
function withoutLookbehinds(
  rule: RegExp,
  lookbehinds: readonly string[],
  keeps: (text: string, match: RegExpExecArray) => boolean,
): RegExp {
  let source = rule.source;
  for (const lookbehind of lookbehinds) {
    // Another marked release may write the rule differently: then it stays as it is.
    if (source.split(lookbehind).length !== 2) return rule;
    source = source.replace(lookbehind, '');
  }
  const relaxed = new RegExp(source, rule.flags);
  const exec = RegExp.prototype.exec;
  relaxed.exec = function (this: RegExp, text: string) {
    // A sticky rule here is one of those tried at index 0 only.
    const start = this.sticky ? 0 : this.lastIndex;
    this.lastIndex = start;
    const match = exec.call(this, text);
    if (match === null || keeps(text, match)) return match;
    rule.lastIndex = start;
    const exact = rule.exec(text);
    this.lastIndex = rule.lastIndex;
    return exact;
  };
  return relaxed;
}

const PROTOCOL_AT = /(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\//y;
const WWW_AT = /www\./y;

function startsAt(pattern: RegExp, text: string, at: number): boolean {
  pattern.lastIndex = at;
  return pattern.test(text);
}

/**
 * The text rule stops before an address; its lookbehinds let it stop before "http://" only
 * after a non-letter and before "www." only after a space, "*", "_", "~" or "(". The relaxed
 * rule stops before every such address. Where it stopped at one, the match stands when the
 * lookbehind holds there; otherwise the original decides. Elsewhere the lookbehinds played no
 * part: the relaxed rule's stop is the original's.
 */
function keepsTextMatch(text: string, match: RegExpExecArray): boolean {
  const end = match.index + match[0].length;
  const before = end === 0 ? '' : text[end - 1]!;
  if (startsAt(PROTOCOL_AT, text, end)) return !/[a-zA-Z]/.test(before);
  if (startsAt(WWW_AT, text, end)) return end === 0 || !/[^\s*_~(]/.test(before);
  return true;
}

/**
 * The masking rule's code-span alternative must not start right after a backtick. Only that
 * alternative starts with one; any other match, or one after another character, stands.
 */
function keepsBlockSkipMatch(text: string, match: RegExpExecArray): boolean {
  return match[0][0] !== '`' || match.index === 0 || text[match.index - 1] !== '`';
}

/**
 * Replaces the text and link-masking rules of marked's inline table by forms without
 * lookbehinds. Call after the rules are made sticky: the replacements must stay what they are.
 */
export function avoidLookbehinds(inline: Record<string, unknown>, options: { text: boolean } = { text: true }): void {
  const { text, blockSkip } = inline;
  if (text instanceof RegExp && options.text) inline.text = relaxTextRule(text);
  if (blockSkip instanceof RegExp) {
    inline.blockSkip = withoutLookbehinds(blockSkip, ['(?<!`)'], keepsBlockSkipMatch);
  }
}

/** The text rule (or a form of it with the same lookbehinds) run without its lookbehinds. */
export function relaxTextRule(text: RegExp): RegExp {
  return withoutLookbehinds(text, ['(?<![a-zA-Z])', '(?<![^\\s*_~(])'], keepsTextMatch);
}
