// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { parseMarkdown } from '../src/render/convert';
import { ALLOWED_ATTR, ALLOWED_TAGS, sanitizeDocument, type PreparedDocument } from '../src/sanitize';
import { listCorpus, readCorpusJson, readCorpusText } from './support/corpus';

const render = (markdown: string): PreparedDocument => sanitizeDocument(parseMarkdown(markdown));
const htmlOf = (fragment: DocumentFragment): string => {
  const box = document.createElement('div');
  box.append(fragment.cloneNode(true));
  return box.innerHTML;
};

const TAGS = new Set(ALLOWED_TAGS);
// What the post-processing itself adds, beside DOMPurify's allow-list and its aria-* pass.
const ATTRIBUTES = new Set([...ALLOWED_ATTR, 'loading', 'decoding']);
// DOMPurify's default address filter lets these through; none of them runs anything.
const INERT_SCHEMES = new Set(['http', 'https', 'mailto', 'tel', 'callto', 'sms', 'cid', 'xmpp', 'ftp', 'ftps', 'matrix', 'velinor']);

/** The scheme a browser would use for `value` (null for an address it cannot parse). */
function schemeOf(value: string): string | null {
  try {
    // Relative addresses resolve to the page's own scheme, which only the page itself handles.
    return new URL(value, 'velinor://localhost/guias/doc.md').protocol.slice(0, -1);
  } catch {
    return null;
  }
}

/** Everything that makes a fragment unsafe to insert into the page, as readable lines. */
function dangers({ fragment, images }: PreparedDocument): string[] {
  const found: string[] = [];
  for (const element of fragment.querySelectorAll('*')) {
    const tag = element.localName;
    if (!TAGS.has(tag) || element.namespaceURI !== 'http://www.w3.org/1999/xhtml') found.push(`element <${tag}>`);
    for (const { name, value } of element.attributes) {
      if (name.startsWith('on')) found.push(`handler ${name} on <${tag}>`);
      else if (!ATTRIBUTES.has(name) && !name.startsWith('aria-')) found.push(`attribute ${name} on <${tag}>`);
      if (name === 'href' || name === 'src') {
        const scheme = schemeOf(value);
        if (scheme !== null && !INERT_SCHEMES.has(scheme)) found.push(`address ${name}="${value}" on <${tag}>`);
      }
    }
  }
  for (const { element } of images) if (element.hasAttribute('src')) found.push('img still has src');
  return found;
}

function payloadLines(): string[] {
  const lines = listCorpus('xss-payloads', 'payloadsallthethings', 'intruders').flatMap((file) =>
    readCorpusText('xss-payloads', 'payloadsallthethings', 'intruders', file).split(/\r?\n/),
  );
  return [...new Set(lines.filter((line) => line.trim() !== ''))];
}

describe('sanitizeDocument against hostile input', () => {
  const asDocument = (payload: string) => `# Documento\n\n${payload}\n\nFim do documento.\n`;

  it('has a checker that sees what an unsanitised fragment would run', () => {
    const template = document.createElement('template');
    template.innerHTML =
      '<a href=" java\tscript:x()">a</a><img src=x onerror=y()><svg><use href="data:x"/></svg><p style="x">p</p>';
    expect(dangers({ fragment: template.content, headings: [], images: [] })).toEqual([
      'address href=" java\tscript:x()" on <a>',
      'handler onerror on <img>',
      'element <svg>',
      'element <use>',
      'address href="data:x" on <use>',
      'attribute style on <p>',
    ]);
  });

  it('disarms every DOMPurify fixture written as raw HTML in Markdown', () => {
    const fixtures = readCorpusJson<{ index: number; payload: string }[]>('dompurify-fixtures', 'expect.json');
    expect(fixtures.length).toBeGreaterThan(200);
    const unsafe = fixtures.flatMap((f) => dangers(render(asDocument(f.payload))).map((d) => `#${f.index}: ${d}`));
    expect(unsafe).toEqual([]);
  });

  it('disarms every XSS payload list line written as raw HTML in Markdown', () => {
    const payloads = payloadLines();
    expect(payloads.length).toBeGreaterThan(1900);
    const unsafe = payloads.flatMap((p) => dangers(render(asDocument(p))).map((d) => `${JSON.stringify(p)}: ${d}`));
    expect(unsafe).toEqual([]);
  });

  it('keeps the payloads of the XSS articles as inert text', () => {
    for (const file of listCorpus('xss-payloads', 'payloadsallthethings', 'markdown')) {
      const prepared = render(readCorpusText('xss-payloads', 'payloadsallthethings', 'markdown', file));
      expect(dangers(prepared), file).toEqual([]);
      expect(prepared.fragment.querySelectorAll('pre code').length, file).toBeGreaterThan(0);
    }
  });
});

describe('sanitizeDocument post-processing', () => {
  it('prefixes kept ids once and drops every attribute outside the list', () => {
    const { fragment } = sanitizeDocument(
      '<div id="caixa" style="color:red" data-x="1" onclick="x()" title="t">a</div>' +
        '<a id="user-content-ja" href="#x" target="_blank" name="n">b</a>' +
        '<img src="a.png" width="10" height="20" alt="c">',
    );
    expect(htmlOf(fragment)).toBe(
      '<div title="t" id="user-content-caixa">a</div>' +
        '<a id="user-content-ja" href="#x">b</a>' +
        '<img alt="c" loading="lazy" decoding="async">',
    );
  });

  it('drops tags outside the list, keeping their text unless the tag carries active content', () => {
    const { fragment } = sanitizeDocument(
      '<form>F<button>B</button><textarea>T</textarea></form><table><caption>C</caption></table>' +
        '<dl><dt>D</dt></dl><script>S()</script><style>p{}</style><iframe>I</iframe><video>V</video><p>fim</p>',
    );
    expect(fragment.textContent).toBe('FBTCDfim');
  });

  it('keeps details open, list start, cell alignment and spans, and highlight classes', () => {
    const { fragment } = render(
      '<details open><summary>Dica</summary>texto</details>\n\n3. três\n4. quatro\n\n' +
        '| a | b |\n|:-:|--:|\n| 1 | 2 |\n\n<table><tr><td colspan="2" rowspan="3">x</td></tr></table>\n\n' +
        '```js\nconst a = 1;\n```\n',
    );
    expect(fragment.querySelector('details')!.open).toBe(true);
    expect(fragment.querySelector('ol')!.getAttribute('start')).toBe('3');
    expect([...fragment.querySelectorAll('td')].map((td) => td.getAttribute('align'))).toEqual(['center', 'right', null]);
    expect(fragment.querySelector('td[colspan="2"][rowspan="3"]')).not.toBeNull();
    expect(fragment.querySelector('code.hljs.language-js .hljs-keyword')!.textContent).toBe('const');
  });

  it('wraps every table, raw and nested ones too, as the only child of a scrolling div', () => {
    const { fragment } = render(
      '| a |\n|---|\n| 1 |\n\n<table><tr><td><table><tr><td>dentro</td></tr></table></td></tr></table>\n',
    );
    const tables = [...fragment.querySelectorAll('table')];
    expect(tables).toHaveLength(3);
    for (const table of tables) {
      const wrapper = table.parentElement!;
      expect(wrapper.localName).toBe('div');
      expect(wrapper.className).toBe('table-scroll');
      expect(wrapper.children).toHaveLength(1);
    }
  });

  it('turns task boxes into labelled read-only boxes and removes every other field', () => {
    const { fragment } = render(
      '- [x] feito\n- [ ] aberto\n\n<p><input type="text" value="t"><input type="password">' +
        '<input type="radio"><input><input type="bogus"><input TYPE="CHECKBOX" checked><input type="checkbox"></p>\n',
    );
    const boxes = [...fragment.querySelectorAll('input')];
    expect(boxes.map((b) => [b.type, b.disabled, b.getAttribute('aria-label')])).toEqual([
      ['checkbox', true, 'Concluído'],
      ['checkbox', true, 'Pendente'],
      ['checkbox', true, 'Concluído'],
      ['checkbox', true, 'Pendente'],
    ]);
  });

  it('holds back every image with its address as written', () => {
    const { fragment, images } = render(
      '![um](<imagens/foto um.png>) ![dois](<imagens/ação%20já.png>) ![três](https://exemplo.com/x.png)\n\n' +
        '<img src="raw path/ç.png"><img alt="sem endereço">\n',
    );
    expect(images.map((i) => i.source)).toEqual([
      'imagens/foto%20um.png',
      'imagens/a%C3%A7%C3%A3o%20j%C3%A1.png',
      'https://exemplo.com/x.png',
      'raw path/ç.png',
      '',
    ]);
    expect(images.map((i) => i.element)).toEqual([...fragment.querySelectorAll('img')]);
    for (const { element } of images) {
      expect(element.hasAttribute('src')).toBe(false);
      expect(element.getAttribute('loading')).toBe('lazy');
      expect(element.getAttribute('decoding')).toBe('async');
    }
  });

  it('gives an empty result for an empty string', () => {
    const { fragment, headings, images } = sanitizeDocument('');
    expect(fragment.childNodes).toHaveLength(0);
    expect(headings).toEqual([]);
    expect(images).toEqual([]);
  });
});
