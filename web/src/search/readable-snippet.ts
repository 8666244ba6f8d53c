// A folder search snippet as the reader sees the line: the Markdown source of one line without
// its markup (heading and list markers, emphasis, code ticks, the targets of links and images,
// HTML tags, backslash escapes), with the match's place carried over to the text that remains.
// It is a reading aid for one line, not a conversion: what it cannot place stays as written.

export interface Snippet {
  text: string;
  /** UTF-16 offsets of the match in `text`. */
  start: number;
  end: number;
}

// Tried in order at each position; each gives the parts of the match to keep (by group).
const LINE_START = /^[ \t]*(?:(?:>[ \t]?)+|#{1,6}[ \t]+|(?:[-*+]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)+/y;
const IMAGE_OR_LINK = /!?\[([^\]\n]*)\](?:\([^)\n]*\)|\[[^\]\n]*\])/y;
const AUTOLINK = /<((?:https?|ftp|mailto):[^>\s]*)>/y;
const TAG = /<\/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?\/?>/y;
const ESCAPE = /\\([!-/:-@[-`{-~])/y;
const CLOSING_HEADING = /[ \t]+#+[ \t]*$/y;
const WORD = /[\p{L}\p{N}]/u;

/** The snippet without its Markdown markup; unchanged when the match itself would vanish. */
export function readableSnippet(snippet: Snippet): Snippet {
  const { text } = snippet;
  let kept = '';
  // For each character kept, where it was in `text`.
  const from: number[] = [];
  const keep = (at: number, length: number) => {
    for (let i = 0; i < length; i++) from.push(at + i);
    kept += text.slice(at, at + length);
  };
  const tryRule = (rule: RegExp, at: number): RegExpExecArray | null => {
    rule.lastIndex = at;
    return rule.exec(text);
  };

  let at = 0;
  const lineStart = tryRule(LINE_START, 0);
  if (lineStart !== null) at = lineStart[0].length;
  while (at < text.length) {
    const c = text[at]!;
    let match: RegExpExecArray | null;
    if ((c === '[' || c === '!') && (match = tryRule(IMAGE_OR_LINK, at)) !== null) {
      const label = match[1]!;
      keep(at + match[0].indexOf('[') + 1, label.length);
      at += match[0].length;
    } else if (c === '<' && (match = tryRule(AUTOLINK, at)) !== null) {
      keep(at + 1, match[1]!.length);
      at += match[0].length;
    } else if (c === '<' && (match = tryRule(TAG, at)) !== null) {
      at += match[0].length;
    } else if (c === '\\' && (match = tryRule(ESCAPE, at)) !== null) {
      keep(at + 1, 1);
      at += 2;
    } else if (c === '`') {
      at = skipRun(text, at, '`');
    } else if (c === '*' || c === '_' || c === '~') {
      const end = skipRun(text, at, c);
      if (isDelimiter(text, at, end, c)) at = end;
      else {
        keep(at, end - at);
        at = end;
      }
    } else if (c === ' ' && (match = tryRule(CLOSING_HEADING, at)) !== null && lineStart?.[0].includes('#')) {
      at += match[0].length;
    } else {
      keep(at, 1);
      at += 1;
    }
  }

  const start = from.findIndex((source) => source >= snippet.start);
  const endIndex = from.findIndex((source) => source >= snippet.end);
  const end = endIndex === -1 ? kept.length : endIndex;
  if (start === -1 || start >= end) return snippet;
  return { text: kept, start, end };
}

function skipRun(text: string, at: number, c: string): number {
  let end = at;
  while (text[end] === c) end++;
  return end;
}

/**
 * Whether the run of `c` from `at` to `end` opens or closes emphasis (or strikethrough) rather
 * than being text: it touches a non-space on one side, and an underscore or tilde run does not
 * sit inside a word (snake_case, 2~3).
 */
function isDelimiter(text: string, at: number, end: number, c: string): boolean {
  if (end - at > 3 || (c === '~' && end - at > 2)) return false;
  const before = text[at - 1];
  const after = text[end];
  const spaceBefore = before === undefined || /\s/.test(before);
  const spaceAfter = after === undefined || /\s/.test(after);
  if (spaceBefore && spaceAfter) return false;
  if (c !== '*' && before !== undefined && after !== undefined && WORD.test(before) && WORD.test(after)) return false;
  return true;
}
