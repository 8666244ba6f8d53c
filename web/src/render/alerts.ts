// Alerts: a block quote whose first line is "[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]"
// or "[!CAUTION]" is shown as a callout with its title, as the largest code host shows them.
// The block quote is converted as usual first; only its marker line gives way to the title.
import type { Renderer, Tokens } from 'marked';

/** The kinds of alert and their titles. */
export const ALERT_TITLES = {
  note: 'Nota',
  tip: 'Dica',
  important: 'Importante',
  warning: 'Aviso',
  caution: 'Cuidado',
} as const;

// What marked makes of the marker line: the first paragraph starts with it, and it either is
// the whole paragraph or ends at a line break.
const MARKER = /^<p>\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*(?:<\/p>\n|\n)/i;

/** Renders a block quote, as an alert when it starts with an alert's marker. */
export function renderBlockquote(this: Renderer, { tokens }: Tokens.Blockquote): string {
  const body = this.parser.parse(tokens);
  const marker = MARKER.exec(body);
  if (marker === null) return `<blockquote>\n${body}</blockquote>\n`;
  const kind = marker[1]!.toLowerCase() as keyof typeof ALERT_TITLES;
  const rest = marker[0].endsWith('</p>\n') ? body.slice(marker[0].length) : `<p>${body.slice(marker[0].length)}`;
  return `<div class="markdown-alert markdown-alert-${kind}">\n<p class="markdown-alert-title">${ALERT_TITLES[kind]}</p>\n${rest}</div>\n`;
}
