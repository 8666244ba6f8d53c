// @vitest-environment jsdom
// Front matter shown as a table of fields and alerts shown as callouts: what the conversion
// makes of them, and what it leaves exactly as marked converts it.
import { Marked } from 'marked';
import { describe, expect, it } from 'vitest';
import { markedOptions, parseMarkdown } from '../src/render/convert';
import { sanitizeDocument } from '../src/sanitize';

const marked = new Marked(markedOptions());
const plain = (markdown: string) => marked.parse(markdown, { async: false });

describe('front matter', () => {
  it('becomes a table of its fields, out of the outline, and the rest converts exactly as alone', () => {
    const body = '# Título\n\nTexto com **ênfase**.\n';
    const html = parseMarkdown(`---\ntitle: Guia de instalação\ntags: [linux, windows]\nautor:\n  nome: Ana\n  email: ana@example.com\ndata: 2024-05-01\nvazio:\n---\n${body}`);
    expect(html).toBe('<table class="front-matter"><tbody>'
      + '<tr><th>title</th><td>Guia de instalação</td></tr>'
      + '<tr><th>tags</th><td>linux, windows</td></tr>'
      + '<tr><th>autor</th><td>nome: Ana; email: ana@example.com</td></tr>'
      + '<tr><th>data</th><td>2024-05-01</td></tr>'
      + '<tr><th>vazio</th><td></td></tr>'
      + `</tbody></table>\n${plain(body)}`);
    const prepared = sanitizeDocument(html);
    expect(prepared.headings.map((entry) => entry.text)).toEqual(['Título']);
  });

  it.each([
    ['a thematic break and a setext heading', '---\nTítulo\n---\n\nTexto\n'],
    ['a list, not a mapping', '---\n- um\n- dois\n---\n'],
    ['no closing line', '---\ntitle: Guia\n\n# Título\n'],
    ['YAML that does not parse', '---\ntitle: [aberto\n---\n# Título\n'],
    ['not on the first line', '\n---\ntitle: Guia\n---\n'],
    ['an empty block', '---\n---\n# Título\n'],
  ])('is left to the conversion when it is %s', (_name, markdown) => {
    expect(parseMarkdown(markdown)).toBe(plain(markdown));
  });

  it('escapes markup in the fields and ends at "..." or a CRLF "---"', () => {
    const hostile = parseMarkdown('---\r\ntitle: <img src=x onerror=alert(1)>\r\n"<b>": "&amp;"\r\n---\r\nTexto\r\n');
    expect(hostile).toContain('<td>&lt;img src=x onerror=alert(1)&gt;</td>');
    expect(hostile).toContain('<th>&lt;b&gt;</th><td>&amp;amp;</td>');
    expect(hostile.endsWith('<p>Texto</p>\n')).toBe(true);
    expect(parseMarkdown('---\ntitle: Guia\n...\nTexto\n')).toContain('<p>Texto</p>');
  });

  it('refuses alias bombs instead of expanding them', () => {
    const bomb = ['---', 'a: &a ["x","x","x","x","x","x","x","x","x"]'];
    for (let i = 0; i < 8; i++) bomb.push(`${String.fromCharCode(98 + i)}: &${String.fromCharCode(98 + i)} [${new Array(9).fill(`*${String.fromCharCode(97 + i)}`).join(',')}]`);
    const markdown = `${bomb.join('\n')}\n---\nTexto\n`;
    expect(parseMarkdown(markdown)).toBe(plain(markdown));
  });
});

describe('alerts', () => {
  it.each([
    ['NOTE', 'note', 'Nota'],
    ['TIP', 'tip', 'Dica'],
    ['IMPORTANT', 'important', 'Importante'],
    ['WARNING', 'warning', 'Aviso'],
    ['caution', 'caution', 'Cuidado'],
  ])('[!%s] becomes a callout titled in Portuguese', (marker, kind, title) => {
    expect(parseMarkdown(`> [!${marker}]\n> Faça **backup** antes.\n>\n> Segundo parágrafo.\n`)).toBe(
      `<div class="markdown-alert markdown-alert-${kind}">\n<p class="markdown-alert-title">${title}</p>\n`
      + '<p>Faça <strong>backup</strong> antes.</p>\n<p>Segundo parágrafo.</p>\n</div>\n');
  });

  it('keeps a marker alone on its paragraph out of the text', () => {
    expect(parseMarkdown('> [!TIP]\n>\n> - um\n> - dois\n')).toBe(
      '<div class="markdown-alert markdown-alert-tip">\n<p class="markdown-alert-title">Dica</p>\n<ul>\n<li>um</li>\n<li>dois</li>\n</ul>\n</div>\n');
  });

  it.each([
    ['text on the marker line', '> [!NOTE] texto\n'],
    ['an unknown kind', '> [!DANGER]\n> texto\n'],
    ['a marker that is not first', '> texto\n> [!NOTE]\n'],
    ['an ordinary quote', '> citação\n'],
  ])('leaves %s as a block quote', (_name, markdown) => {
    const html = parseMarkdown(markdown);
    expect(html.startsWith('<blockquote>\n')).toBe(true);
    expect(html).not.toContain('markdown-alert');
  });

  it('survives the sanitiser with its classes', () => {
    const prepared = sanitizeDocument(parseMarkdown('> [!WARNING]\n> Cuidado com <script>x</script> isto.\n'));
    const root = document.createElement('div');
    root.append(prepared.fragment);
    expect(root.querySelector('.markdown-alert-warning > .markdown-alert-title')?.textContent).toBe('Aviso');
    expect(root.querySelector('script')).toBeNull();
  });
});
