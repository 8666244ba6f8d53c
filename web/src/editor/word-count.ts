// Counting the words of the draft at every edit without reading all of it: CodeMirror keeps its
// text as a tree whose unchanged branches are shared between versions, so each branch's count
// is kept and only the few leaves an edit made new are counted. A word never crosses a line,
// and leaves hold whole lines, so the sum over the leaves is the count of the whole text.
import type { Text } from '@codemirror/state';

/** A run of letters or digits, with apostrophes and hyphens inside it ("d'água", "bem-vindo"). */
const WORD = /[\p{L}\p{N}\p{M}]+(?:['’-][\p{L}\p{N}\p{M}]+)*/gu;

/** The words of a plain text. */
export function countWords(text: string): number {
  let count = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text) !== null) count++;
  return count;
}

const counted = new WeakMap<Text, number>();

/** The words of a CodeMirror text, counting only the parts not counted before. */
export function countTextWords(text: Text): number {
  const known = counted.get(text);
  if (known !== undefined) return known;
  let count = 0;
  if (text.children === null) {
    for (const line of text.iterLines()) count += countWords(line);
  } else {
    for (const child of text.children) count += countTextWords(child);
  }
  counted.set(text, count);
  return count;
}

/** "1 palavra", "1.234 palavras". */
export function wordsLabel(count: number): string {
  return `${count.toLocaleString('pt-BR')} ${count === 1 ? 'palavra' : 'palavras'}`;
}
