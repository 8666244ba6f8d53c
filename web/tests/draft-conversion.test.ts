import { describe, expect, it } from 'vitest';
import { parseMarkdown } from '../src/render/convert';
import { DraftConversion } from '../src/render/draft-conversion';
import { readCorpusText } from './support/corpus';

/** The draft as the preview ends up with it, each group checked to come once and in order. */
async function convert(conversion: DraftConversion, text: string): Promise<string> {
  const parts: string[] = [];
  await conversion.convert(text, ({ index, html }) => {
    expect(index).toBe(parts.length);
    parts.push(html);
  });
  return parts.join('');
}

/** An edit: the text after it, from the text before. */
type Edit = (text: string) => string;
const insert = (after: string, added: string): Edit => (text) => {
  const at = text.indexOf(after);
  if (at === -1) throw new Error(`no "${after}" in the draft`);
  return text.slice(0, at + after.length) + added + text.slice(at + after.length);
};
const remove = (from: string, to: string): Edit => (text) => {
  const start = text.indexOf(from);
  const end = text.indexOf(to, start);
  if (start === -1 || end === -1) throw new Error(`no "${from}"…"${to}" in the draft`);
  return text.slice(0, start) + text.slice(end);
};
const replace = (old: string, added: string): Edit => (text) => {
  if (!text.includes(old)) throw new Error(`no "${old}" in the draft`);
  return text.replace(old, added);
};

const DRAFT = `---
title: Guia
---
# Guia

Primeiro parágrafo com [ref] e http://exemplo.com aqui.

## Seção

Segundo parágrafo, mais longo, com *ênfase* e \`código\`.

- item um
- item dois

## Seção

Terceiro <span>parágrafo</span> com [outro][ref].

> Uma citação
> em duas linhas.

# Fim

Último parágrafo.
`;

describe('the draft converted again after each edit', () => {
  // Each edit follows the ones before it; after each, the groups joined must be exactly the
  // whole conversion of the new text, whatever the pieces kept. Cut wherever a cut is allowed
  // (sizes of 1) and with the usual sizes.
  const edits: [string, Edit][] = [
    ['typing inside a paragraph', insert('Segundo parágrafo', ', digitado')],
    ['typing at the very start', (text) => `x${text}`],
    ['typing at the very end', (text) => `${text}mais`],
    ['splitting a part with a new heading', insert('mais longo,', '\n\n# Nova\n\nTexto')],
    ['joining two parts (the blank line between them removed)', remove('\n\n## Seção\n\nSegundo', '## Seção\n\nSegundo')],
    ['a heading that stops being one', replace('# Fim', '#Fim')],
    ['opening a fence', insert('Terceiro', '\n\n```\n')],
    ['closing it', insert('em duas linhas.', '\n```')],
    ['adding a reference definition', (text) => `${text}\n[ref]: /referencia.md "Título"\n`],
    ['changing it', replace('/referencia.md', '/outra.md')],
    ['typing far from it', insert('Último', ' de todos')],
    ['removing it', remove('[ref]: /outra.md', '\n')],
    ['the same label defined twice, the first winning', (text) => `[ref]: /primeira\n\n${text}\n\n[ref]: /segunda\n`],
    ['removing the first of the two', remove('[ref]: /primeira', '\n\n')],
    ['editing the front matter', replace('title: Guia', 'title: Guia novo')],
    ['removing the front matter', remove('---\ntitle', '# Guia')],
    ['adding it back', (text) => `---\nautor: Ana\n---\n${text}`],
    ['opening raw HTML across parts', insert('# Guia\n', '\n<div align="center">\n')],
    ['closing it', insert('- item dois\n', '\n</div>\n')],
    ['leaving a raw link open, which stops autolinks after it', insert('Primeiro parágrafo', ' <a href="/x">')],
    ['an autolink after it', insert('Último', ' https://depois.com')],
    ['closing the link', insert('Terceiro', ' </a>')],
    ['deleting across parts', remove('digitado', 'em duas')],
    ['pasting the draft after itself', (text) => `${text}\n\n${text}`],
    ['deleting everything', () => ''],
    ['typing into the empty draft', () => '# T'],
  ];

  it.each([
    ['every allowed cut', { first: 1, size: 1 }],
    ['the usual sizes', undefined],
  ])('equals the whole conversion after every edit, cutting at %s', async (_name, sizes) => {
    const conversion = new DraftConversion(sizes);
    let text = DRAFT;
    expect(await convert(conversion, text)).toBe(parseMarkdown(text));
    for (const [name, edit] of edits) {
      text = edit(text);
      expect(await convert(conversion, text), name).toBe(parseMarkdown(text));
    }
  });

  it('converts only the piece an edit touched in a long document, and everything when a definition changes', async () => {
    const manual = readCorpusText('large-markdown', 'rclone-MANUAL.md').replace(/\r\n?/g, '\n');
    const conversion = new DraftConversion();
    await convert(conversion, manual);
    const pieces = conversion.lastRun.pieces;
    expect(pieces).toBeGreaterThan(50);
    const middle = manual.indexOf('\n\n', manual.length / 2) + 2;
    const typed = `${manual.slice(0, middle)}Digitado ${manual.slice(middle)}`;
    expect(await convert(conversion, typed)).toBe(parseMarkdown(typed));
    expect(conversion.lastRun.converted).toBeLessThanOrEqual(2);
    const defined = `${typed}\n\n[novo-rotulo]: /novo\n`;
    expect(await convert(conversion, defined)).toBe(parseMarkdown(defined));
    expect(conversion.lastRun.converted).toBe(conversion.lastRun.pieces);
  });

  it('equals the whole conversion after random edits of a real document', async () => {
    const book = readCorpusText('docs-rust-book', 'src', 'ch08-02-strings.md');
    const snippets = ['\n\n', '```\n', '\n\n# T\n\n', '<div>\n\n', '</div>', '[x]: /y\n', '[x]', '* ', '> ', '    ', '---\n', '<!--', '-->', '|a|b|\n|-|-|\n', 'texto'];
    // A fixed sequence of pseudo-random edits, the same at every run.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const conversion = new DraftConversion({ first: 64, size: 64 });
    let text = book;
    await convert(conversion, text);
    for (let step = 0; step < 60; step++) {
      const at = random(text.length + 1);
      text = random(3) === 0
        ? text.slice(0, at) + text.slice(Math.min(text.length, at + random(400)))
        : text.slice(0, at) + snippets[random(snippets.length)]! + text.slice(at);
      expect(await convert(conversion, text), `step ${step}`).toBe(parseMarkdown(text));
    }
  });

  it('stops between groups when asked, and converts what is left at the next text', async () => {
    const conversion = new DraftConversion({ first: 1, size: 1 });
    let sent = 0;
    await conversion.convert(DRAFT, () => sent++, async () => false);
    expect(sent).toBe(1);
    const text = insert('Último', ' novo')(DRAFT);
    expect(await convert(conversion, text)).toBe(parseMarkdown(text));
  });

  it('fails as the whole conversion does for a document nested too deeply, and starts over after it', async () => {
    const conversion = new DraftConversion();
    await expect(conversion.convert('>'.repeat(600), () => undefined)).rejects.toThrow(/aninhamento/);
    expect(await convert(conversion, DRAFT)).toBe(parseMarkdown(DRAFT));
  });
});
