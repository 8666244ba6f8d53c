// The rewritten rule forms must match exactly what marked's own rules match: the same index,
// the same text and the same captures, exec after exec. This file never loads the conversion
// module, so marked's tables here are untouched.
import { Lexer } from 'marked';
import { describe, expect, it } from 'vitest';

import { avoidLookbehinds, rewriteRuleForms, unrollCharacterLoops } from '../src/render/rule-forms';
import { random } from './support/random';

/** Every match `pattern` gives on `text`, as exec reports them (one for a non-global rule). */
function execAll(pattern: RegExp, text: string): unknown[] {
  const results: unknown[] = [];
  pattern.lastIndex = 0;
  for (let guard = 0; guard <= text.length + 1; guard++) {
    const match = pattern.exec(text);
    results.push(match && { index: match.index, groups: [...match], lastIndex: pattern.lastIndex });
    if (match === null || !(pattern.global || pattern.sticky)) break;
    if (match[0] === '') pattern.lastIndex++;
  }
  return results;
}

// The characters the rewritten loops tell apart, and pieces of the constructs they match.
const PIECES = [
  '[', ']', '(', ')', '\\', '`', '``', '<', '>', '"', "'", ' ', '\t', '\n', '\n\n', '!', 'a', 'b', '~',
  '~~', '*', '_', ':', '\x01', '\r', 'é', '😀', '[a]', '[a](b)', '](', '[`', '`]', '\\[', '\\]', '\\(', '\\)',
  '\\ ', '\\\n', '\\`', '<a>', ' "t"', " 't'", ' (t)', 'http://x.y/z', '[^1]', '![i](p "t")',
  '[a]: ', ']: ', 'T', 'T\n===', 'T\n---', '\n===', '\n- a', '\n> q', '\n# h', '\n```', '\n<div>', '\n|a|', '\n    c',
];

function randomText(next: () => number): string {
  let text = '';
  const length = Math.floor(next() * 16);
  for (let i = 0; i < length; i++) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

// Hand-picked texts where the order in which a loop gives back or takes characters decides the
// match: nested brackets and parentheses, escapes before the closing character, code spans that
// hold a "]", titles, unclosed spans, a long address past the point where the engine gave up.
const TRICKY = [
  '[a](b)', '[a](b "t")', "[a](b 't')", '[a](b (t))', '[a](<b c>)', '[a](<b\\>c>)', '[a](b\\)c)', '[a](b\\ c)',
  '[a](b(c)d)', '[a](b(c(d(e)f)g)h)', '[a](b(c(d(e(f)g)h)i)j)', '[a](b(c)', '[a](b)c)', '[a]( b )', '[a](\n b\n "t"\n)',
  '[[a]](b)', '[[[a]]](b)', '[a[b]c](d)', '[a\\]b](c)', '[`a]`](b)', '[``](b)', '[a``](b)', '[`a`](b)', '[a]()',
  '![a](b)', '[a]\n(b)', '[a](b\\\u0001)', '[a](b\u0001)', '[a](\\', '[a]["b](c)', '[a][b]', '[a][]', '[a]',
  '[a][b\\]c]', '[a][ ]', '[\n]', '[a\n\nb]', '[a](b "t\\"u")', '[a](b "t)', `[a](https://example.com/${'x'.repeat(300)})`,
  `[${'a'.repeat(300)}](b)`, `[${'a'.repeat(300)}`, `[a](${'(b'.repeat(5)}${')'.repeat(5)})`,
  '~a~', '~~a~~', '~a\\~b~', '~~a\\~~b~~', '~ a~', '~a ~', '~~a~', '~a~~',
  '[a]: b', '[a]: <b c>', '[a]: b "t"', "[a]: b 't\nu'", "[a]: b 't\n\nu'", '[a]: b (t)', '[a\\]b]: c', '[a\nb]: c',
  ' [a]:\n  b\n  "t"\n', '[a]: <b\\>c>', '[a]: b "t\\""',
];

function changedRules(): [string, RegExp, RegExp][] {
  const found: [string, RegExp, RegExp][] = [];
  for (const [table, rules] of Object.entries({ block: Lexer.rules.block.gfm, inline: Lexer.rules.inline.gfm })) {
    for (const [name, rule] of Object.entries(rules)) {
      if (!(rule instanceof RegExp)) continue;
      const source = unrollCharacterLoops(rule.source, rule.flags);
      if (source !== rule.source) found.push([`${table}.${name}`, rule, new RegExp(source, rule.flags)]);
    }
  }
  return found;
}

describe('loops over single characters', () => {
  it.each([
    // A run of the one-character alternative, then passes of the others, each followed by a run.
    ['(?:\\\\.|[^\\\\"])*', '', '[^\\\\"]*(?:(?:\\\\.)[^\\\\"]*)*'],
    ['(?:\\\\.|[^\\\\"])*?', '', '[^\\\\"]*?(?:(?:\\\\.)[^\\\\"]*?)*?'],
    // "+" keeps its first pass as written.
    ['(?:a|\\(b\\))+', '', '(?:a|\\(b\\))a*(?:(?:\\(b\\))a*)*'],
    // Inner groups first; a group that was all one class becomes a plain run.
    ['\\((?:\\((?:[^()])*\\)|[^()])*\\)', '', '\\([^()]*(?:(?:\\([^()]*\\))[^()]*)*\\)'],
    // Kept: the class can start another alternative ("a" is in [a-z]; "A" is too under i).
    ['(?:ab|[a-z])*', '', null],
    ['(?:Ab|[a-z])*', 'i', null],
    // Kept: a capture is cleared on each pass, a run outside the group would keep it.
    ['(?:(b)c|[a])*', '', null],
    // Kept: no literal first character, two one-character alternatives, a counted loop.
    ['(?:(?=b)bc|[a])*', '', null],
    ['(?:b*c|[a])*', '', null],
    ['(?:[a]|[b])*', '', null],
    ['(?:😀|[a])*', 'u', null],
    ['(?:bc|[a]){2,}', '', null],
    // Kept: a lookbehind matches right to left.
    ['(?<=(?:\\\\.|[^\\\\])*)x', '', null],
  ])('%s (flags "%s")', (source, flags, expected) => {
    expect(unrollCharacterLoops(source, flags)).toBe(expected ?? source);
  });
});

describe("marked's rewritten rules match exactly as the originals", () => {
  const rules = changedRules();

  it('rewrote the rules of links, link definitions, strike-through and setext headings', () => {
    const block = { ...Lexer.rules.block.gfm } as Record<string, unknown>;
    const inline = { ...Lexer.rules.inline.gfm } as Record<string, unknown>;
    rewriteRuleForms(block, inline);
    const replaced = (table: Record<string, unknown>, original: Record<string, unknown>) =>
      Object.keys(table).filter((name) => table[name] !== original[name]);
    expect(replaced(block, Lexer.rules.block.gfm)).toEqual(['def', 'lheading', 'lheadingAfterDef']);
    expect(replaced(inline, Lexer.rules.inline.gfm).sort())
      .toEqual(['blockSkip', 'del', 'link', 'nolink', 'reflink', 'reflinkSearch']);
    // The table's replacements are the forms compared below.
    expect(rules.map(([name]) => name).sort()).toEqual([
      'block.def', 'block.lheading', 'block.lheadingAfterDef', 'inline.blockSkip', 'inline.del', 'inline.link',
      'inline.nolink', 'inline.reflink', 'inline.reflinkSearch']);
  });

  it.each(rules.map(([name, original, rewritten]) => ({ name, original, rewritten })))(
    '$name on tricky and seeded random texts',
    ({ original, rewritten }) => {
      const next = random(7);
      const texts = [...TRICKY, ...Array.from({ length: 20000 }, () => randomText(next))];
      const differing = texts.filter((text) =>
        JSON.stringify(execAll(original, text)) !== JSON.stringify(execAll(rewritten, text)));
      expect(differing.slice(0, 5)).toEqual([]);
      // The texts reach the rule: a fair share of them match.
      expect(texts.filter((text) => original.exec(text) !== null).length).toBeGreaterThan(20);
    },
  );
});

/** exec from every start index, as the link masking resumes its scan after refusing a match. */
function execFromEach(pattern: RegExp, text: string): unknown[] {
  return Array.from({ length: text.length + 1 }, (_, start) => {
    pattern.lastIndex = start;
    const match = pattern.exec(text);
    return match && { index: match.index, groups: [...match], lastIndex: pattern.lastIndex };
  });
}

// Addresses after letters and after the characters that let one start, code spans after
// backticks: the places where the dropped lookbehinds decide.
const NEAR_LOOKBEHINDS = [
  'http://a.b', 'https://a.b', 'HTTP://a', 'Ftp://a', 'ftps://a', 'www.a.b', 'WWW.a', 'xhttp://a', 'x www.a', '(www.a',
  '*www.a', '_www.a', '~www.a', 'awww.a', '1http://a', ' ', 'a', 'é', '`', '``', '```', '`a`', '``a``', '`a``', '\\`',
  '[a](b)', '[`a`](b)', '<a>', '< a>', 'x@y.z', 'mailto:a@b.c', 'xmpp:', '  \n', '\n', '*', '_', '~', '!', '[', ']',
];

describe('the rules that lose their lookbehinds match exactly as the originals', () => {
  const rules = { ...Lexer.rules.inline.gfm } as Record<string, unknown>;
  avoidLookbehinds(rules);

  it.each(['text', 'blockSkip'])('%s, from every start index', (name) => {
    const original = Lexer.rules.inline.gfm[name as 'text'];
    const replaced = rules[name] as RegExp;
    expect(replaced.source).not.toMatch(/\(\?<[=!]/);
    const next = random(11);
    const texts = Array.from({ length: 4000 }, () => {
      let text = '';
      const length = Math.floor(next() * 10);
      for (let i = 0; i < length; i++) text += NEAR_LOOKBEHINDS[Math.floor(next() * NEAR_LOOKBEHINDS.length)];
      return text;
    });
    const differing = texts.filter((text) =>
      JSON.stringify(execFromEach(original, text)) !== JSON.stringify(execFromEach(replaced, text)));
    expect(differing.slice(0, 5)).toEqual([]);
  });
});

describe('rules this rewrite does not follow', () => {
  it('are kept as marked wrote them', () => {
    // A source this reader cannot follow (an unclosed class), as a later marked might write.
    const odd = /y/;
    Object.defineProperty(odd, 'source', { value: '(?:a|\\()*[' });
    const table: Record<string, unknown> = { link: odd, del: /x/, nolink: 'text' };
    rewriteRuleForms(table);
    expect(table).toEqual({ link: odd, del: /x/, nolink: 'text' });
    expect(table.link).toBe(odd);
  });
});
