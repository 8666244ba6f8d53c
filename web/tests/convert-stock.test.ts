// The conversion rewrites marked's shared rule tables so that JavaScriptCore compiles them.
// The rewrite must never change what marked produces: this compares the page's conversion,
// byte for byte, with a second, untouched copy of the same marked release given the same
// settings, on every Markdown text of the corpus and on seeded random documents. A marked
// upgrade whose rules the rewrite no longer reproduces fails here.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Lexer } from 'marked';
import { beforeAll, describe, expect, it } from 'vitest';

import { markedOptions, parseMarkdown } from '../src/render/convert';
import { splitFrontMatter } from '../src/render/front-matter';
import { corpusPath, listCorpus, readCorpusJson, readCorpusText } from './support/corpus';
import { random } from './support/random';

type MarkedModule = typeof import('marked');

let stock: { parse(markdown: string): string };
let stockModule: MarkedModule;

beforeAll(async () => {
  // The same file under another address is a separate module: its rule tables are marked's own.
  const file = createRequire(import.meta.url).resolve('marked');
  stockModule = (await import(/* @vite-ignore */ `${pathToFileURL(file).href}?stock`)) as MarkedModule;
  const instance = new stockModule.Marked(markedOptions());
  stock = { parse: (markdown) => instance.parse(markdown, { async: false }) };
});

/**
 * The inputs, labelled, whose conversions differ (with the first differing position). Yields to
 * the event loop now and then: the test runner's worker must keep answering its host.
 */
async function mismatches(inputs: Iterable<[string, string]>): Promise<string[]> {
  const found: string[] = [];
  let lastYield = Date.now();
  for (const [label, markdown] of inputs) {
    if (Date.now() - lastYield > 100) {
      await new Promise((resolve) => setImmediate(resolve));
      lastYield = Date.now();
    }
    const ours = parseMarkdown(markdown);
    // The conversion drops one leading byte-order mark before marked sees the text.
    // Front matter becomes a table of its own; what follows it is converted as marked does.
    const text = markdown.replace(/^\uFEFF/, '');
    const frontMatter = splitFrontMatter(text);
    const theirs = frontMatter === null ? stock.parse(text) : frontMatter.html + stock.parse(frontMatter.body);
    if (ours === theirs) continue;
    let at = 0;
    while (ours[at] === theirs[at]) at++;
    found.push(`${label} ${JSON.stringify(markdown.slice(0, 120))}: differs at ${at}: `
      + `${JSON.stringify(ours.slice(at, at + 60))} vs ${JSON.stringify(theirs.slice(at, at + 60))}`);
  }
  return found;
}

function markdownFiles(dir: string): string[] {
  return readdirSync(dir).sort().flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return markdownFiles(full);
    return /\.md$/i.test(name) ? [full] : [];
  });
}

function* corpusCases(): Generator<[string, string]> {
  for (const file of [
    ['commonmark-spec', 'spec.json'],
    ['gfm-spec', 'spec.json'],
    ['gfm-spec', 'extensions.json'],
    ['gfm-spec', 'regression.json'],
    ['marked-specs', 'commonmark', 'commonmark.0.31.2.json'],
    ['marked-specs', 'gfm', 'commonmark.0.31.2.json'],
    ['marked-specs', 'gfm', 'gfm.0.29.json'],
  ]) {
    const cases = readCorpusJson<{ markdown: string; example: number }[]>(...file);
    for (const c of cases) yield [`${file.join('/')}#${c.example}`, c.markdown];
  }
  for (const folder of ['new', 'original', 'redos']) {
    for (const name of listCorpus('marked-specs', folder).filter((n) => n.endsWith('.md'))) {
      yield [`marked-specs/${folder}/${name}`, readCorpusText('marked-specs', folder, name)];
    }
  }
  for (const file of markdownFiles(corpusPath('docs-rust-book'))) {
    yield [file, readCorpusText(file.slice(corpusPath().length))];
  }
}

/** The large documents joined and cut at a line end, as the benchmarks build their 5 MiB text. */
function mixOfLargeDocuments(): string {
  const limit = 5 * 1024 * 1024;
  let text = '# Documento grande\n\n';
  for (const name of ['rclone-MANUAL.md', 'traefik-CHANGELOG.md', 'rclone-MANUAL.md']) {
    const left = limit - Buffer.byteLength(text);
    if (left <= 0) break;
    const head = readFileSync(corpusPath('large-markdown', name)).subarray(0, left).toString('utf8');
    text += `${head.slice(0, head.lastIndexOf('\n') + 1)}\n`;
  }
  return text;
}

// Pieces of Markdown that start, end or interrupt blocks and inline spans, chosen to meet the
// rules that were rewritten (thematic breaks, setext underlines, fences, lists, tables, html).
const PIECES = [
  '#', '##', '###### ', '# T #', 'Título', 'texto', 'palavra', '===', '---', '- - -', '***', '___', '* * *',
  '-', '*', '+', '1.', '2)', '10.', '>', '> >', '```', '~~~', '```js', '~~~ python', '    ', '  ', '\t', ' ',
  '|', '| a | b |', '|---|:-:|', '| 1 | 2 |', 'a | b', '-|-', '<div>', '</div>', '<pre>', '<!-- c -->', '<br>',
  '<span>', '<script>', '[x]', '[ ]', '- [x] ', '[rótulo]: /url', '[rótulo]', '[a](b)', '[a](<b c> "t")',
  '![i](p.png)', '<http://exemplo.com>', 'www.exemplo.com', 'x@exemplo.com', '*ênfase*', '**forte**', '_a_',
  '__b__', '~~r~~', '~a~', '`c`', '``', '\\', '\\*', '&amp;', '&#35;', '&copy', '\u00a0', '\uFEFF', '😀', '"', "'",
  '(', ')', '[', ']', '<', '>', '!', 'http://a.b/c?d=e&f', '[^1]', '[^1]: nota', '$', 'a\\\nb',
  '<!--', '-->', '<!-->', '<?', '?>', '<![CDATA[', ']]>', '<!DOCTYPE ',
];
const JOINS = ['', ' ', ' ', '\n', '\n', '\n\n', '\n   ', '\n\t', '  \n'];

function randomDocument(next: () => number): string {
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  const length = 1 + Math.floor(next() * 40);
  let text = '';
  for (let i = 0; i < length; i++) text += pick(PIECES) + pick(JOINS);
  return text;
}

/** Lines of real documents shuffled together: real constructs meeting in unplanned orders. */
function spliceOfLines(lines: readonly string[], next: () => number): string {
  const count = 2 + Math.floor(next() * 30);
  const picked: string[] = [];
  for (let i = 0; i < count; i++) {
    const start = Math.floor(next() * lines.length);
    const run = 1 + Math.floor(next() * 4);
    picked.push(...lines.slice(start, start + run));
  }
  return picked.join('\n');
}

describe('the rewritten rule tables convert exactly as stock marked', () => {
  it('rewrote the tables of this copy only', () => {
    const rewritten = (rules: Record<string, unknown>) =>
      Object.values(rules).filter((rule) => rule instanceof RegExp && rule.sticky).length;
    expect(rewritten(Lexer.rules.block.gfm)).toBeGreaterThan(5);
    expect(rewritten(Lexer.rules.inline.gfm)).toBeGreaterThan(0);
    expect(rewritten(stockModule.Lexer.rules.block.gfm) + rewritten(stockModule.Lexer.rules.inline.gfm)).toBe(0);
  });

  it('on every Markdown text of the corpus', async () => {
    const cases = [...corpusCases()];
    expect(cases.length).toBeGreaterThan(2000);
    expect(await mismatches(cases)).toEqual([]);
  });

  it('on the large real documents, alone and as the benchmark joins them', async () => {
    const files = ['rclone-MANUAL.md', 'traefik-CHANGELOG.md'];
    const documents: [string, string][] = files.map((name) => [name, readCorpusText('large-markdown', name)]);
    const book = markdownFiles(corpusPath('docs-rust-book')).map((file) => readFileSync(file, 'utf8')).join('\n');
    documents.push(['docs-rust-book, every chapter in one text', book]);
    documents.push(['5 MiB of the manual, the change log and the manual again', mixOfLargeDocuments()]);
    expect(await mismatches(documents)).toEqual([]);
  });

  it('on seeded random documents made of Markdown pieces and of real lines', async () => {
    const lines = [
      ...readCorpusJson<{ markdown: string }[]>('gfm-spec', 'spec.json').flatMap((c) => c.markdown.split('\n')),
      ...readCorpusText('docs-rust-book', 'src', 'ch03-02-data-types.md').split('\n'),
    ];
    const inputs: [string, string][] = [];
    for (let seed = 1; seed <= 2000; seed++) {
      const next = random(seed);
      inputs.push([`pieces seed ${seed}`, randomDocument(next)]);
      inputs.push([`lines seed ${seed}`, spliceOfLines(lines, next)]);
    }
    expect(await mismatches(inputs)).toEqual([]);
  });

  // Runs of characters that may form the local part of an e-mail address, with '@' signs
  // before, inside and after them: the inline rules answer these from the runs they found.
  it('on seeded documents dense in e-mail runs, protocols and emphasis', async () => {
    const pieces = ['a', '*', '_', '@', '.', '`', '~', ' ', '\n', 'b.c', '-', '+', 'mailto:', 'xmpp:',
      'www.', 'http://', '  \n', '[', ']', '(', ')', '!', '<', '>', '\\', 'com', '#', '%', '**', '__',
      'a@b.c', '\t', 'é', '1'];
    const inputs: [string, string][] = [];
    for (let seed = 1; seed <= 20000; seed++) {
      const next = random(seed);
      let text = '';
      for (let i = 1 + Math.floor(next() * 30); i > 0; i--) text += pieces[Math.floor(next() * pieces.length)];
      inputs.push([`e-mail seed ${seed}`, text]);
    }
    expect(await mismatches(inputs)).toEqual([]);
  });

  it('on long runs of openers, nested containers and repeated constructs', async () => {
    const size = 3000;
    const rep = (unit: string) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
    const cases: [string, string][] = [
      ['emphasis', rep('*a')], ['strong', rep('**a')], ['underscores', rep('_a')],
      ['emphasis, address at the end', `${rep('*a')}@b.com`],
      ['underscores, address at the end', `${rep('_a')}@b.com`],
      ['underscores, sign with no domain', `${rep('_a')}@`],
      ['addresses', rep('a@b.c ')], ['signs', rep('x@ ')], ['dotted words', rep('a.b_c-d+')],
      // Nesting stays within what the engine's HTML parser keeps (the conversion refuses more).
      ['list markers', '- '.repeat(250)], ['list markers, text', `${'- '.repeat(250)}x`],
      ['nested list', Array.from({ length: 60 }, (_, i) => `${'  '.repeat(i)}- a`).join('\n')],
      ['quotes', '> '.repeat(400)], ['quotes, text', `${'> '.repeat(400)}x`],
      ['brackets', rep('[')], ['bracketed', rep('[a')], ['link openers', rep('[a](')],
      ['backticks', rep('`a')], ['double backticks', rep('a``')], ['less-than', rep('<')],
      ['tag openers', rep('<a ')], ['definitions', rep('[a]: b\n')],
      ['definitions and references', `${rep('[a]: b\n')}\n${rep('[a] ')}`],
      ['table cells', `|a|b|\n|-|-|\n${rep('|x')}`], ['table rows', `|a|b|\n|-|-|\n${rep('|x|y|\n')}`],
      ['unclosed fence', `\`\`\`\n${rep('a\n')}`], ['unclosed html', `<div>\n${rep('a\n')}`],
      ['comment openers', rep('<!--')], ['unclosed comments', rep('a <!-- ')],
      ['comments closed at the end', `${rep('a <!-- ')}-->`], ['whole short comments', rep('<!--> <!---> ')],
      ['unclosed instructions', rep('a <? ')], ['instructions closed at the end', `${rep('a <? ')}?>`],
      ['unclosed character data', rep('<![CDATA[ ')], ['unclosed declarations', rep('<!a ')],
      ['declarations closed at the end', `${rep('<!a ')}>`], ['entities', rep('&amp')], ['www', rep('www.a')],
      ['urls', rep('http://a.b ')], ['tildes', rep('~a')], ['setext', `${rep('a\n')}\n`],
      ['a paragraph of many lines, then what interrupts one', `${'linha\n'.repeat(20_000)}# T\n${'b\n'.repeat(9)}`
        + '| a |\n| - |\n> q\n- l\n<div>\n'],
      ['a quote of many lines, lazy ones among them', `${'> linha\n'.repeat(10_000)}preguiçosa\n${'> > mais\n'.repeat(10_000)}\n`
        + `${'> - item\n'.repeat(2_000)}> \`\`\`\n> código\n`],
    ];
    expect(await mismatches(cases)).toEqual([]);
  });
});
