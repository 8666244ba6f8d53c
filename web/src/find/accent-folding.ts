// Matching without accents: "acao" finds "ação" and "AÇÃO". Text and query are both taken to
// their canonical decomposition with the combining marks removed; a match in the folded text is
// carried back to the original text, whole characters and their marks included, so that what is
// highlighted is what was found. ASCII, most of a document's text, is copied in runs untouched.

// Without the u flag: matching code units is many times faster over megabytes of text, and a
// surrogate pair is then taken whole by hand.
const NON_ASCII = /[^\x00-\x7F]/g;
const MARK = /\p{M}/u;
const MARKS = /\p{M}/gu;

/** The text as matching sees it, and the way back to the original's offsets. */
export class FoldedText {
  readonly text: string;
  // Where each stretch of the folded text starts, in folded and original offsets; a stretch is a
  // run of copied text (offsets move together) or one folded character (all of it maps to the
  // whole original character).
  private readonly foldedStarts: number[] = [];
  private readonly originalStarts: number[] = [];
  private readonly originalEnds: number[] = [];
  private readonly copied: boolean[] = [];

  constructor(private readonly original: string) {
    let folded = '';
    let copiedFrom = 0;
    const copy = (end: number) => {
      if (end <= copiedFrom) return;
      this.stretch(folded.length, copiedFrom, end, true);
      folded += original.slice(copiedFrom, end);
    };
    NON_ASCII.lastIndex = 0;
    for (let found = NON_ASCII.exec(original); found !== null; found = NON_ASCII.exec(original)) {
      const at = found.index;
      const code = original.charCodeAt(at);
      const pair = code >= 0xd800 && code <= 0xdbff && at + 1 < original.length;
      const character = pair ? original.slice(at, at + 2) : found[0];
      if (pair) NON_ASCII.lastIndex = at + 2;
      const simple = foldCharacter(character);
      if (simple === character) continue;
      copy(at);
      if (simple !== '') {
        this.stretch(folded.length, at, at + character.length, false);
        folded += simple;
      }
      copiedFrom = at + character.length;
    }
    copy(original.length);
    this.text = folded;
  }

  /** The original range of the folded range [start, end), widened to whole characters and their marks. */
  originalRange(start: number, end: number): [number, number] {
    const from = this.toOriginal(start, false);
    let to = this.toOriginal(end - 1, true);
    while (to < this.original.length && MARK.test(this.original[to]!)) to++;
    return [from, to];
  }

  private stretch(folded: number, start: number, end: number, copied: boolean): void {
    this.foldedStarts.push(folded);
    this.originalStarts.push(start);
    this.originalEnds.push(end);
    this.copied.push(copied);
  }

  /** Where the folded character at `index` starts (or, with `after`, ends) in the original. */
  private toOriginal(index: number, after: boolean): number {
    let low = 0;
    let high = this.foldedStarts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.foldedStarts[middle]! <= index) low = middle;
      else high = middle - 1;
    }
    if (this.copied[low]) return this.originalStarts[low]! + (index - this.foldedStarts[low]!) + (after ? 1 : 0);
    return after ? this.originalEnds[low]! : this.originalStarts[low]!;
  }
}

// A document uses few distinct characters beyond ASCII, many times each.
const foldedCharacters = new Map<string, string>();

/** One character without its accents; a combining mark on its own folds to nothing. */
function foldCharacter(character: string): string {
  let folded = foldedCharacters.get(character);
  if (folded === undefined) {
    folded = character.normalize('NFD').replace(MARKS, '');
    if (foldedCharacters.size < 65_536) foldedCharacters.set(character, folded);
  }
  return folded;
}

/** A query folded as FoldedText folds the text it is matched against. */
export function foldQuery(query: string): string {
  return query.normalize('NFD').replace(MARKS, '');
}
