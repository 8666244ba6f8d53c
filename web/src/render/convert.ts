// Markdown → HTML. Used by the render worker and, only as the print view's fallback, loaded
// into the page on demand. Nothing else may import this module: it carries marked and
// highlight.js, which the page's main script must not contain.
import { Lexer, Marked, type MarkedExtension, type MarkedOptions, type Tokens } from 'marked';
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
import { renderBlockquote } from './alerts';
import { fastTextRule, fastUrlRule } from './email-lookahead';
import { trackInlineTexts } from './lexed-text';
import { fastTagRule } from './raw-html-rule';
import { escapeHtml } from './escape';
import { splitFrontMatter } from './front-matter';
import { TooDeeplyNestedError } from './messages';
import { tooDeeplyNested } from './nesting';
import { avoidLookbehinds, relaxTextRule, rewriteRuleForms } from './rule-forms';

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

/**
 * True when every match of `pattern` must start at index 0: it is not multiline and each of
 * its top-level alternatives begins with `^` (`^a|b` would also match `b` anywhere, `^a|^b`
 * cannot).
 */
export function anchoredAtStart(pattern: RegExp): boolean {
  if (pattern.multiline || pattern.global || pattern.sticky) return false;
  const source = pattern.source;
  if (!source.startsWith('^')) return false;
  let depth = 0;
  let inClass = false;
  for (let i = 1; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0 && source[i + 1] !== '^') return false;
  }
  return true;
}

/**
 * The same pattern, tried at index 0 only. JavaScriptCore runs the patterns its compiler
 * cannot handle (counted groups such as `(?:-[\t ]*){3,}`) in an interpreter that retries a
 * `^`-anchored pattern at every later index before it fails, so each failed block rule scanned
 * the whole rest of the document: seconds for a 200 KB file. Sticky matching stops at once;
 * resetting lastIndex before each use keeps every exec, test and match identical.
 */
export function stickyAtStart(pattern: RegExp): RegExp {
  const sticky = new RegExp(unrollCountedGroups(pattern.source), `${pattern.flags}y`);
  const exec = RegExp.prototype.exec;
  sticky.exec = function (this: RegExp, text: string) {
    this.lastIndex = 0;
    return exec.call(this, text);
  };
  return sticky;
}

/**
 * Writes `(?:X){m,}` as m copies of `(?:X)` and a `(?:X)*`, and `(?:X){m}` as m copies, where X
 * holds no group of its own: the same language and the same backtracking order, but a form
 * JavaScriptCore compiles instead of interpreting. Anything else is kept as written.
 */
export function unrollCountedGroups(source: string): string {
  return source.replace(/\(\?:((?:\\.|\[(?:\\.|[^\]\\])*\]|[^()\\[])*)\)\{(\d+)(,?)\}(?!\?)/g,
    (whole: string, body: string, count: string, open: string, at: number) => {
      // An escaped "(" just before would make this no group at all; long counts stay as written.
      if (isEscaped(source, at) || Number(count) > 8) return whole;
      const group = `(?:${body})`;
      return group.repeat(Number(count)) + (open ? `${group}*` : '');
    });
}

function isEscaped(source: string, at: number): boolean {
  let backslashes = 0;
  for (let i = at - 1; i >= 0 && source[i] === '\\'; i--) backslashes++;
  return backslashes % 2 === 1;
}

const BLANK_LINE = /\n[ \t]*\n/;
const UNDERLINE = /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;

/**
 * False when no setext heading can start at index 0 of `text`. Such a heading's text cannot
 * run over a blank line, so its underline lies before the first one. The rule itself spends
 * milliseconds per paragraph in JavaScriptCore and is asked at every paragraph.
 */
export function mayBeSetextHeading(text: string): boolean {
  const blank = BLANK_LINE.exec(text);
  return UNDERLINE.test(blank === null ? text : text.slice(0, blank.index + 1));
}

const BREAK_LINE = /^ {0,3}(?:-[\t -]*|_[\t _]*|\*[\t *]*)(?:\n|$)/y;

/**
 * False when the first line of `text` cannot be a thematic break: one of - _ * with only
 * itself, spaces and tabs after it. The rule's own pattern backtracks through every repeat of
 * its group when the line goes on with anything else, time quadratic in the line, and it is
 * asked again at every level of a line of nested list markers.
 */
export function mayBeThematicBreak(text: string): boolean {
  BREAK_LINE.lastIndex = 0;
  return BREAK_LINE.test(text);
}

function withPrecheck(pattern: RegExp, mayMatch: (text: string) => boolean): RegExp {
  const exec = pattern.exec;
  pattern.exec = function (this: RegExp, text: string) {
    return mayMatch(text) ? exec.call(this, text) : null;
  };
  return pattern;
}

const LINE_LOOP_START = '^([^\\n]+(?:\\n(?!';
const LINE_LOOP_END = ')[^\\n]+)*)';

/**
 * A rule written `^([^\n]+(?:\n(?!X)[^\n]+)*)` (a paragraph: lines up to the first one that
 * X says interrupts it) matched one line at a time. JavaScriptCore keeps a backtracking record
 * per repeat of the group: a paragraph of some 250 000 lines exhausts that memory after
 * seconds, and the match then fails, so marked tried again at every later line. Nothing
 * follows the group and each line is taken whole, so the repeats never backtrack: stopping at
 * the first line the next-line pattern refuses gives the same match, and the groups inside
 * the lookahead never keep a value.
 */
export function lineByLine(pattern: RegExp): RegExp | null {
  const source = pattern.source;
  if (!source.startsWith(LINE_LOOP_START) || !source.endsWith(LINE_LOOP_END)) return null;
  const interrupt = source.slice(LINE_LOOP_START.length, -LINE_LOOP_END.length);
  const flags = pattern.flags.replace('y', '');
  let nextLine: RegExp;
  try {
    nextLine = new RegExp(`\\n(?!${unrollCountedGroups(interrupt)})[^\\n]+`, `${flags}y`);
  } catch {
    return null; // the lookahead is not a pattern of its own: the rule stays as it is
  }
  const groups = new RegExp(`${source}|`, flags).exec('')!.length;
  const firstLine = /[^\n]+/y;
  const lines = new RegExp(source, flags);
  lines.exec = function (this: RegExp, text: string) {
    firstLine.lastIndex = 0;
    if (!firstLine.test(text)) return null;
    let end = firstLine.lastIndex;
    for (nextLine.lastIndex = end; nextLine.test(text);) end = nextLine.lastIndex;
    const match = text.slice(0, end);
    const result = [match, match, ...new Array<undefined>(groups - 2)] as unknown as RegExpExecArray;
    result.index = 0;
    result.input = text;
    result.groups = undefined;
    return result;
  };
  return lines;
}

/** Index of the parenthesis closing the group opened at `open` in a pattern's source. */
function closingParen(source: string, open: number): number {
  let depth = 0;
  let inClass = false;
  for (let i = open; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')' && --depth === 0) return i;
  }
  return -1;
}

/**
 * A rule written `^(X)(?:Y)*` (a block quote: its first line, then one group per further
 * line) matched one repeat at a time, for the same reason as lineByLine: past some 250 000
 * lines JavaScriptCore gives up on the whole match. Nothing follows the repeated group, so
 * the repeats never backtrack: taking Y while it matches gives the same match, and the
 * groups of Y keep their last repeat's values as in the full pattern.
 */
export function repeatByLine(pattern: RegExp): RegExp | null {
  const source = pattern.source;
  if (!source.startsWith('^(')) return null;
  const firstEnd = closingParen(source, 1);
  if (firstEnd === -1 || !source.startsWith('(?:', firstEnd + 1) || !source.endsWith(')*')) return null;
  if (closingParen(source, firstEnd + 1) !== source.length - 2) return null;
  const flags = pattern.flags.replace('y', '');
  const first = new RegExp(unrollCountedGroups(source.slice(1, firstEnd + 1)), `${flags}y`);
  const repeat = new RegExp(unrollCountedGroups(source.slice(firstEnd + 1, -1)), `${flags}y`);
  const lines = new RegExp(source, flags);
  lines.exec = function (this: RegExp, text: string) {
    first.lastIndex = 0;
    const head = first.exec(text);
    if (head === null) return null;
    let last: RegExpExecArray | null = null;
    for (let at = first.lastIndex; ; at = repeat.lastIndex) {
      repeat.lastIndex = at;
      const next = repeat.exec(text);
      // An empty repeat ends a greedy loop as it would have.
      if (next === null || next[0] === '') break;
      last = next;
    }
    const end = last === null ? first.lastIndex : last.index + last[0].length;
    const tail = last === null ? new Array<undefined>(repeatGroups(repeat)) : last.slice(1);
    const result = [text.slice(0, end), ...head.slice(1), ...tail] as unknown as RegExpExecArray;
    result.index = 0;
    result.input = text;
    result.groups = undefined;
    return result;
  };
  return lines;
}

function repeatGroups(pattern: RegExp): number {
  return new RegExp(`${pattern.source}|`, pattern.flags.replace('y', '')).exec('')!.length - 1;
}

function stickyRules(rules: Record<string, unknown>): void {
  for (const [name, rule] of Object.entries(rules)) {
    if (!(rule instanceof RegExp) || !anchoredAtStart(rule)) continue;
    const sticky = stickyAtStart(rule);
    const setext = name === 'lheading' || name === 'lheadingAfterDef';
    if (setext) rules[name] = withPrecheck(sticky, mayBeSetextHeading);
    else if (name === 'hr') rules[name] = withPrecheck(sticky, mayBeThematicBreak);
    else if (name === 'paragraph') rules[name] = lineByLine(rule) ?? sticky;
    else if (name === 'blockquote') rules[name] = repeatByLine(rule) ?? sticky;
    else rules[name] = sticky;
  }
}

// The rule tables are marked's own; only this module (worker and print fallback) loads them.
rewriteRuleForms(Lexer.rules.block.gfm, Lexer.rules.inline.gfm);
stickyRules(Lexer.rules.block.gfm as Record<string, unknown>);
stickyRules(Lexer.rules.inline.gfm as Record<string, unknown>);
trackInlineTexts();
// The text rule's e-mail runs are followed once per paragraph, and the rest of it runs without
// lookbehinds; only when that rewrite does not apply is the rule relaxed as it stands.
const fastText = fastTextRule(Lexer.rules.inline.gfm.text, stickyAtStart, relaxTextRule);
fastUrlRule(Lexer.rules.inline.gfm.url, stickyAtStart);
fastTagRule(Lexer.rules.inline.gfm.tag);
avoidLookbehinds(Lexer.rules.inline.gfm, { text: fastText === null });

/** The conversion's settings: GitHub Flavored Markdown, no line breaks, our code blocks and alerts. */
export function markedOptions(): MarkedExtension {
  return { gfm: true, breaks: false, renderer: { code: renderCode, blockquote: renderBlockquote } };
}

// A dedicated instance: the global marked object is never configured.
const marked = new Marked(markedOptions());

/** The instance's complete options, for converting a document in parts the same way. */
export function conversionOptions(): MarkedOptions {
  return marked.defaults;
}

/**
 * Converts Markdown to an HTML string (GitHub Flavored Markdown, raw HTML kept: the result
 * must go through sanitizeDocument before it reaches the page). Throws what marked or
 * highlight.js throws, and TooDeeplyNestedError for a document the page could not show as
 * nested as it is.
 */
export function parseMarkdown(markdown: string): string {
  const text = markdown.startsWith('\uFEFF') ? markdown.slice(1) : markdown;
  if (tooDeeplyNested(text)) throw new TooDeeplyNestedError();
  const frontMatter = splitFrontMatter(text);
  if (frontMatter === null) return marked.parse(text, { async: false });
  return frontMatter.html + marked.parse(frontMatter.body, { async: false });
}
