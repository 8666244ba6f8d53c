// The third-party test data next to the repository (../shared/corpus), or where
// VELINOR_CORPUS points. A missing corpus fails the tests instead of skipping them.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

export const CORPUS_DIR = process.env.VELINOR_CORPUS_DIR ?? '';

export function corpusPath(...parts: string[]): string {
  const path = join(CORPUS_DIR, ...parts);
  if (!existsSync(path)) {
    throw new Error(`test data missing: ${path} (set VELINOR_CORPUS to the corpus folder)`);
  }
  return path;
}

export function readCorpusText(...parts: string[]): string {
  return readFileSync(corpusPath(...parts), 'utf8');
}

export function readCorpusJson<T>(...parts: string[]): T {
  return JSON.parse(readCorpusText(...parts)) as T;
}

export function listCorpus(...parts: string[]): string[] {
  return readdirSync(corpusPath(...parts)).sort();
}
