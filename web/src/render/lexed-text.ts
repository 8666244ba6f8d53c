// The text marked's inline lexer is working through. The lexer hands each rule the rest of the
// text it is lexing, so a rule that knows that text (marked's inlineTokens is wrapped to keep a
// stack of them) knows its offset in it, and can answer from facts found once per text instead
// of scanning the rest again at every call.
import { Lexer } from 'marked';

/** One text being lexed, with its '@' signs and, per sign, where the runs that reach it start. */
export class LexedText {
  private ats: number[] | null = null;
  private runs = new Map<string, { starts: Int32Array; next: Int32Array }>();
  private domains: Int32Array | null = null;

  private lastIndices = new Map<string, number>();

  constructor(readonly text: string) {}

  /** The last index of `search` in the text, or -1. */
  lastIndexOf(search: string): number {
    let index = this.lastIndices.get(search);
    if (index === undefined) {
      index = this.text.lastIndexOf(search);
      this.lastIndices.set(search, index);
    }
    return index;
  }

  /** Positions of '@', ascending. */
  atSigns(): number[] {
    if (this.ats === null) {
      const ats: number[] = [];
      for (let at = this.text.indexOf('@'); at !== -1; at = this.text.indexOf('@', at + 1)) ats.push(at);
      this.ats = ats;
    }
    return this.ats;
  }

  /** Index in atSigns() of the first '@' at or after `from`, or -1. */
  firstAtFrom(from: number): number {
    const ats = this.atSigns();
    let low = 0;
    let high = ats.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (ats[mid]! < from) low = mid + 1;
      else high = mid;
    }
    return low < ats.length ? low : -1;
  }

  /**
   * Per '@', the start of the longest run of `inClass` characters ending right before it, and
   * per '@' the index of the first '@' from it on that such a run reaches (-1 for none). Runs
   * are separated by the signs themselves ('@' belongs to none of these classes), so all of
   * them together cost one pass over the text.
   */
  runStarts(key: string, inClass: (code: number) => boolean): { starts: Int32Array; next: Int32Array } {
    let runs = this.runs.get(key);
    if (runs === undefined) {
      const ats = this.atSigns();
      const starts = new Int32Array(ats.length);
      for (let i = 0; i < ats.length; i++) {
        let start = ats[i]!;
        const floor = i === 0 ? 0 : ats[i - 1]! + 1;
        while (start > floor && inClass(this.text.charCodeAt(start - 1))) start--;
        starts[i] = start;
      }
      const next = new Int32Array(ats.length);
      for (let i = ats.length - 1, found = -1; i >= 0; i--) {
        if (starts[i]! < ats[i]!) found = i;
        next[i] = found;
      }
      runs = { starts, next };
      this.runs.set(key, runs);
    }
    return runs;
  }

  /** Per '@', whether `domain` (sticky) matches right after it: 1 yes, 0 no, -1 not asked yet. */
  domainAfter(index: number, domain: RegExp): boolean {
    this.domains ??= new Int32Array(this.atSigns().length).fill(-1);
    if (this.domains[index] === -1) {
      domain.lastIndex = this.atSigns()[index]! + 1;
      this.domains[index] = domain.test(this.text) ? 1 : 0;
    }
    return this.domains[index] === 1;
  }
}

const lexing: LexedText[] = [];

/** The text being lexed and the offset of `rest` in it, when `rest` is the end of that text. */
export function locate(rest: string): { lexed: LexedText; at: number } | null {
  const lexed = lexing.at(-1);
  if (lexed === undefined) return null;
  const { text } = lexed;
  const at = text.length - rest.length;
  if (at < 0) return null;
  if (rest.length > 0 && (rest.charCodeAt(0) !== text.charCodeAt(at)
    || rest.charCodeAt(rest.length - 1) !== text.charCodeAt(text.length - 1))) return null;
  return { lexed, at };
}

/** Keeps the stack of texts being lexed that locate() relies on. */
export function trackInlineTexts(): void {
  const inlineTokens = Lexer.prototype.inlineTokens;
  Lexer.prototype.inlineTokens = function (this: Lexer, text: string, tokens?: never[]) {
    lexing.push(new LexedText(text));
    try {
      return inlineTokens.call(this, text, tokens);
    } finally {
      lexing.pop();
    }
  } as typeof inlineTokens;
}
