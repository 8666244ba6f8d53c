// Markdown → HTML. Used by the render worker and, only as the print view's fallback, loaded
// into the page on demand. Nothing else may import this module: it carries marked and
// highlight.js, which the page's main script must not contain.
import { Marked, type Tokens } from 'marked';
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import powershell from 'highlight.js/lib/languages/powershell';
import python from 'highlight.js/lib/languages/python';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';
import { escapeHtml } from './escape';

export { escapeHtml };

/** Blocks longer than this (in UTF-16 code units) are shown as plain escaped text. */
export const HIGHLIGHT_LIMIT = 100_000;

const languages = {
  javascript, typescript, json, bash, powershell, sql, python, xml, css, yaml, csharp, diff,
};
for (const [name, definition] of Object.entries(languages)) {
  hljs.registerLanguage(name, definition);
}

function renderCode({ text, lang }: Tokens.Code): string {
  const word = (lang ?? '').split(/\s/, 1)[0]!.toLowerCase();
  const highlighted =
    word !== '' && hljs.getLanguage(word) !== undefined && text.length <= HIGHLIGHT_LIMIT;
  const body = highlighted
    ? hljs.highlight(text, { language: word, ignoreIllegals: true }).value
    : escapeHtml(text);
  const classes = word === '' ? 'hljs' : `hljs language-${escapeHtml(word)}`;
  return `<pre><code class="${classes}">${body}</code></pre>\n`;
}

// A dedicated instance: the global marked object is never configured.
const marked = new Marked({
  gfm: true,
  breaks: false,
  renderer: { code: renderCode },
});

/**
 * Converts Markdown to an HTML string (GitHub Flavored Markdown, raw HTML kept: the result
 * must go through sanitizeDocument before it reaches the page). Throws what marked or
 * highlight.js throws.
 */
export function parseMarkdown(markdown: string): string {
  const text = markdown.startsWith('\uFEFF') ? markdown.slice(1) : markdown;
  return marked.parse(text, { async: false });
}
