// Front matter: the YAML block that site generators read at the top of a document ("---" on
// the first line, up to a line "---" or "..."). Readers want its fields, not a heading made of
// them, so it is shown as a compact table of its fields above the document, and the rest of
// the text is converted exactly as it would be on its own. A block that is not a YAML mapping
// is left to the conversion as it stands: a document may well begin with a thematic break.
import { parse } from 'yaml';
import { escapeHtml } from './escape';

export interface FrontMatter {
  /** The table of fields, ready to be placed before the document's HTML. */
  html: string;
  /** The document after the block (the block's closing line included). */
  body: string;
}

const OPENING = /^---[ \t]*\r?\n/;
const CLOSING = /^(?:---|\.\.\.)[ \t]*\r?$/m;
/** Fields longer than this are cut: the table is a summary, not a second document. */
const VALUE_LIMIT = 500;

/** The front matter of `text` (without a byte order mark), or null when it has none. */
export function splitFrontMatter(text: string): FrontMatter | null {
  const opening = OPENING.exec(text);
  if (opening === null) return null;
  const rest = text.slice(opening[0].length);
  const closing = CLOSING.exec(rest);
  if (closing === null) return null;
  let fields: unknown;
  try {
    fields = parse(rest.slice(0, closing.index), { maxAliasCount: 50, prettyErrors: false });
  } catch {
    return null;
  }
  if (fields === null || typeof fields !== 'object' || Array.isArray(fields)) return null;
  const entries = Object.entries(fields as Record<string, unknown>);
  if (entries.length === 0) return null;
  const afterClosing = rest.indexOf('\n', closing.index);
  const body = afterClosing === -1 ? '' : rest.slice(afterClosing + 1);
  const rows = entries
    .map(([name, value]) => `<tr><th>${escapeHtml(name)}</th><td>${escapeHtml(shown(value))}</td></tr>`)
    .join('');
  return { html: `<table class="front-matter"><tbody>${rows}</tbody></table>\n`, body };
}

/** A field's value as one line of text: lists joined by commas, mappings as "key: value". */
function shown(value: unknown): string {
  const text = flatten(value);
  return text.length > VALUE_LIMIT ? `${text.slice(0, VALUE_LIMIT)}…` : text;
}

function flatten(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : value.toISOString().slice(0, 10);
  if (Array.isArray(value)) return value.map(flatten).join(', ');
  if (typeof value === 'object') {
    return Object.entries(value as Record<string, unknown>).map(([key, inner]) => `${key}: ${flatten(inner)}`).join('; ');
  }
  return String(value);
}
