import { describe, expect, it } from 'vitest';
import { parseMarkdown } from '../src/render/convert';
import { BLOCK_AS_TEXT, BLOCK_LIMITS, convertInParts, cutPoints, type ConvertedPart } from '../src/render/progressive';
import { readCorpusJson, readCorpusText } from './support/corpus';

/** Every part as sent, and the document as the page ends up with it (later copies replace). */
function inParts(text: string, sizes = { first: 1, size: 1 }): { sent: ConvertedPart[]; html: string } {
  const sent: ConvertedPart[] = [];
  const latest: string[] = [];
  convertInParts(text, (part) => {
    sent.push(part);
    latest[part.index] = part.html;
  }, sizes);
  return { sent, html: latest.join('') };
}

const examples = (file: string) =>
  readCorpusJson<{ markdown: string }[]>(file, 'spec.json').map((c) => c.markdown);

describe('a document converted in parts', () => {
  // Cut wherever a cut is allowed, the parts must still make exactly the document's HTML.
  it.each([
    ['large-markdown', 'rclone-MANUAL.md'],
    ['large-markdown', 'traefik-CHANGELOG.md'],
    ['docs-rust-book', 'src', 'ch08-02-strings.md'],
  ])('gives exactly the whole conversion of %s/%s', (...file) => {
    const text = readCorpusText(...file);
    const { sent, html } = inParts(text);
    expect(sent.length).toBeGreaterThan(10);
    expect(html).toBe(parseMarkdown(text));
    // Each part says where its text starts: the start of the document, then cut points, in order.
    const starts = [...new Map(sent.map((part) => [part.index, part.from])).values()];
    const cuts = new Set([0, ...cutPoints(text.replace(/\r\n?/g, '\n'), 1, 1)]);
    expect(starts[0]).toBe(0);
    expect(starts.every((from, i) => cuts.has(from) && (i === 0 || from > starts[i - 1]!))).toBe(true);
  });

  it('counts part starts in the whole text when front matter comes first, the table with part 0', () => {
    const text = `---\ntitle: Guia\n---\n# Um\n\nTexto.\n\n# Dois\n\nMais.\n`;
    const { sent, html } = inParts(text);
    expect(html).toBe(parseMarkdown(text));
    expect(sent[0]!.html.startsWith('<table class="front-matter">')).toBe(true);
    expect(sent.map((part) => part.from)).toEqual([0, ...['Texto.', '# Dois', 'Mais.'].map((start) => text.indexOf(start))]);
  });

  it('gives exactly the whole conversion around every CommonMark and GFM example', () => {
    const cases = [...examples('commonmark-spec'), ...examples('gfm-spec')];
    const differing: string[] = [];
    for (const markdown of cases) {
      // Text before and after each example, a heading to cut at, and a definition that only
      // comes at the end.
      const text = `Antes [ref]\n\n${markdown}\n\nDepois [ref] e [outro]\n\n# Título\n\n${markdown}\n\nFim\n\n[ref]: /x\n`;
      if (inParts(text).html !== parseMarkdown(text)) differing.push(markdown);
    }
    expect(differing).toEqual([]);
    const joined = cases.join('\n\nSeparador\n\n');
    expect(inParts(joined).html).toBe(parseMarkdown(joined));
  });

  it.each([
    ['a reference defined after its use', 'Veja [guia].\n\n# Um\n\nTexto [guia].\n\n# Dois\n\n[guia]: /guia.md\n', 2],
    ['a raw element open across headings', '<div align="center">\n\n# Título\n\nTexto\n\n</div>\n\n# Depois\n\nFim\n', 0],
    ['an unclosed raw link, which stops autolinks', 'Um <a href="/x">link\n\n# Dois\n\nhttp://exemplo.com\n', 0],
    ['a comment across blank lines', '<!--\n\n# não é título\n\n-->\n\n# Título\n\nTexto\n', 0],
    ['a fence holding what looks like a heading', '```\nx\n\n# não é título\n```\n\n# Título\n', 0],
    ['CRLF line ends and a byte-order mark', '\uFEFF# Um\r\n\r\nTexto [a]\r\n\r\n# Dois\r\n\r\n[a]: /a\r\n', 1],
    ['front matter before a reference defined after its use', '---\ntitle: Guia\n---\nVeja [a].\n\n# Um\n\n[a]: /a\n', 1],
    ['front matter and nothing else', '---\ntitle: Guia\n---\n', 0],
  ])('sends %s so that the parts make the whole', (_name, text, resent) => {
    const { sent, html } = inParts(text);
    expect(html).toBe(parseMarkdown(text));
    const indexes = sent.map((part) => part.index);
    expect(indexes.length - new Set(indexes).size).toBe(resent);
  });

  it('keeps raw HTML that is still open together with what follows it', () => {
    const { sent } = inParts('<div align="center">\n\n# Título\n\n</div>\n\n# Depois\n\nFim\n');
    expect(sent.map((part) => part.html)).toEqual([
      '<div align="center"><h1>Título</h1>\n</div>',
      '<h1>Depois</h1>\n',
      '<p>Fim</p>\n',
    ]);
  });

  it.each([
    ['a comment opened after the last ">"', '<div>x</div> <!-- a\n\n# T\n\nTexto\n', 1],
    ['a declaration opened after the last ">"', '<div>x</div> <!x a\n\n# T\n\nTexto\n', 1],
    ['a tag never closed', '<div>x</div> <div a="b\n\n# T\n\nTexto\n', 3],
    ['a long tag never closed', `<div a="b" ${'<div a="b" '.repeat(20_000)}\n\n# T\n\nTexto\n`, 3],
  ])('joins the parts after raw HTML only when it leaves something open: %s', (_name, text, parts) => {
    const { sent, html } = inParts(text);
    expect(html === parseMarkdown(text)).toBe(true);
    expect(sent).toHaveLength(parts);
  });

  it('sends a short document as one part and a long one as a small first part and larger ones', () => {
    expect(inParts('# Um\n\nTexto\n', { first: 8192, size: 16384 }).sent).toHaveLength(1);
    const long = Array.from({ length: 400 }, (_, i) => `# Seção ${i}\n\n${'Texto corrido. '.repeat(20)}\n`).join('\n');
    const { sent, html } = inParts(long, { first: 8192, size: 16384 });
    expect(html).toBe(parseMarkdown(long));
    expect(sent[0]!.html.length).toBeLessThan(sent[1]!.html.length);
    expect(sent.length).toBeGreaterThan(5);
  });
});

describe('a block too large to lay out', () => {
  const rep = (unit: string, count: number) => unit.repeat(count);
  const asText = (source: string) => `<div class="block-as-text"><p class="block-as-text-notice">${BLOCK_AS_TEXT}</p>`
    + `<pre class="block-as-text-source">${source}</pre></div>\n`;

  it.each([
    ['a paragraph of too many inline elements', rep('*a* ', BLOCK_LIMITS.elements + 1), rep('*a* ', BLOCK_LIMITS.elements)],
    ['a paragraph with too long a word', rep('a', BLOCK_LIMITS.word + 1), rep('a', BLOCK_LIMITS.word)],
    ['a table of too many cells', `|a|b|\n|-|-|\n${rep('|x|y|\n', BLOCK_LIMITS.cells / 2)}`, `|a|b|\n|-|-|\n${rep('|x|y|\n', BLOCK_LIMITS.cells / 2 - 1)}`],
  ])('shows %s as its text after a notice, and one at the limit as marked does', (_name, over, at) => {
    const around = (block: string) => `# Antes\n\n${block}\n\nDepois com <b>\n`;
    const { html } = inParts(around(over), { first: 4, size: 4 });
    const whole = parseMarkdown(around(over));
    const block = whole.slice(whole.indexOf('</h1>\n') + 6, whole.lastIndexOf('<p>Depois'));
    // Only the large block differs from the whole conversion, and its text is escaped.
    // (Compared as booleans: a difference would print megabytes.)
    expect(html === whole.replace(block, asText(over.trimEnd()))).toBe(true);
    expect(inParts(around(at), { first: 4, size: 4 }).html === parseMarkdown(around(at))).toBe(true);
  });

  it('escapes the text of the block, markup and all', () => {
    const text = `a ${rep('<script>x</script>*a*', BLOCK_LIMITS.elements / 2 + 1)}\n`;
    const { html } = inParts(text);
    expect(html === asText(`a ${rep('&lt;script&gt;x&lt;/script&gt;*a*', BLOCK_LIMITS.elements / 2 + 1)}`)).toBe(true);
  });
});

describe('where a document may be cut', () => {
  // Each cut named by the line that starts there.
  it.each([
    ['before a heading or a paragraph after a blank line', 'a\n\n# b\n\nc\n', ['# b', 'c']],
    ['not right after text', 'a\n# b\n', []],
    ['not before a list item, a quote, a table or indented text', 'a\n\n- b\n\n> c\n\n| d |\n\n    e\n', []],
    ['not inside a fence, until it closes', '```\n\n# a\n```\n\n# b\n', ['# b']],
    ['not inside a longer fence closed by a shorter one', '````\n```\n\n# a\n````\n\n# b\n', ['# b']],
    ['not inside raw script or a comment', '<script>\n\nx\n</script>\n\n# a\n\n<!-- x\n\n# b\n-->\n', ['# a']],
  ])('%s', (_name, text, lines) => {
    expect(cutPoints(text, 1, 1).map((at) => text.slice(at).split('\n')[0])).toEqual(lines);
  });
});
