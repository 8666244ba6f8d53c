// The draft as text: one newline form for everything that enters or leaves the editor, and
// find inside it.

/** Every CR LF pair and every lone CR becomes LF. */
export function normalizeNewlines(text: string): string {
  return text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
}

export const MAX_DRAFT_MATCHES = 1000;

export interface DraftMatch {
  start: number;
  end: number;
}

export interface DraftMatches {
  matches: DraftMatch[];
  /** More than MAX_DRAFT_MATCHES exist; only the first ones were collected. */
  truncated: boolean;
}

/** Occurrences of `query` in `content`, ignoring case (Unicode-aware), as typed: no patterns. */
export function findInDraft(content: string, query: string): DraftMatches {
  if (query.trim() === '') return { matches: [], truncated: false };
  const pattern = new RegExp(query.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'), 'giu');
  const matches: DraftMatch[] = [];
  for (let found = pattern.exec(content); found !== null; found = pattern.exec(content)) {
    if (matches.length === MAX_DRAFT_MATCHES) return { matches, truncated: true };
    matches.push({ start: found.index, end: found.index + found[0].length });
  }
  return { matches, truncated: false };
}
