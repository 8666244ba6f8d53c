import { Lexer } from 'marked';
import { describe, expect, it } from 'vitest';
import {
  anchoredAtStart,
  escapeHtml,
  HIGHLIGHT_LIMIT,
  mayBeSetextHeading,
  parseMarkdown,
  stickyAtStart,
  unrollCountedGroups,
} from '../src/render/convert';
import { readCorpusJson } from './support/corpus';
import { normaliseHtml, parseFragment } from './support/html';

interface SpecCase {
  markdown: string;
  html: string;
  example: number;
  section: string;
  shouldFail?: boolean;
}

// Deliberate differences from marked's default renderer, each for one reason.
const OUR_DIFFERENCES = new Map([
  // The language word is escaped as written, so an entity in an info string stays literal text
  // in the class instead of being decoded.
  ['gfm/commonmark.0.31.2.json#34', 'info string with an entity'],
]);

describe('conformance: marked with our settings', () => {
  for (const file of ['gfm/commonmark.0.31.2.json', 'gfm/gfm.0.29.json']) {
    it(`renders ${file} as marked does (except the cases marked itself fails)`, () => {
      const cases = readCorpusJson<SpecCase[]>('marked-specs', ...file.split('/'));
      expect(cases.length).toBeGreaterThan(20);
      const mismatches: string[] = [];
      for (const c of cases) {
        if (c.shouldFail || OUR_DIFFERENCES.has(`${file}#${c.example}`)) continue;
        const actual = normaliseHtml(parseMarkdown(c.markdown));
        if (actual !== normaliseHtml(c.html)) {
          mismatches.push(`#${c.example} (${c.section}): ${JSON.stringify(c.markdown)}\n  got ${actual}`);
        }
      }
      expect(mismatches).toEqual([]);
    });
  }
});

describe('parseMarkdown', () => {
  it('removes exactly one byte-order mark at the very start', () => {
    expect(parseMarkdown('\uFEFF# Título')).toBe(parseMarkdown('# Título'));
    expect(parseMarkdown('\uFEFF\uFEFF# Título')).toContain('\uFEFF# Título');
    expect(parseMarkdown('')).toBe('');
  });

  it('keeps single line feeds and recognises the GFM extensions', () => {
    const html = parseMarkdown(
      'um\ndois\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~riscado~~ https://exemplo.com\n\n- [x] feito\n- [ ] aberto\n',
    );
    expect(html).not.toContain('<br');
    expect(html).toContain('<table>');
    expect(html).toContain('<del>riscado</del>');
    expect(html).toContain('<a href="https://exemplo.com">');
    expect(html.match(/<input [^>]*type="checkbox"/g)).toHaveLength(2);
  });

  it('passes raw HTML through for the sanitiser to judge', () => {
    expect(parseMarkdown('<script>alert(1)</script>\n')).toContain('<script>alert(1)</script>');
  });
});

describe('code blocks', () => {
  const codeOf = (markdown: string) => {
    const code = parseFragment(parseMarkdown(markdown)).querySelector('pre > code');
    if (code === null) throw new Error('no code block');
    return { className: code.getAttribute('class'), text: code.textContent, highlighted: code.querySelector('[class^="hljs-"]') !== null, html: code.innerHTML };
  };

  it.each([
    ['```Python and more words\ndef f(): return 1\n```\n', 'hljs language-python', true],
    ['```js\nconst a = 1;\n```\n', 'hljs language-js', true],
    ['```TS\nlet a: number = 1;\n```\n', 'hljs language-ts', true],
    ['```C#\nclass A { public int B; }\n```\n', 'hljs language-c#', true],
    ['```text\nconst a = 1;\n```\n', 'hljs language-text', false],
    ['```constructor\nconst a = 1;\n```\n', 'hljs language-constructor', false],
    ['```__proto__\nconst a = 1;\n```\n', 'hljs language-__proto__', false],
    ['    const a = 1;\n', 'hljs', false],
    ['```\nconst a = 1;\n```\n', 'hljs', false],
  ])('%j gives class %j (highlighted: %s)', (markdown, className, highlighted) => {
    const code = codeOf(markdown);
    expect(code.className).toBe(className);
    expect(code.highlighted).toBe(highlighted);
  });

  it('escapes an unknown language word and the body', () => {
    const html = parseMarkdown('```<b>\n<i>"x" & \'y\'</i>\n```\n');
    expect(html).toBe(
      '<pre><code class="hljs language-&lt;b&gt;">&lt;i&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/i&gt;</code></pre>\n',
    );
  });

  it('highlights up to the limit and escapes beyond it, keeping the language class', () => {
    const line = 'x = 1 # <c>\n';
    const body = (length: number) => line.repeat(Math.ceil(length / line.length)).slice(0, length);
    for (const [length, highlighted] of [[HIGHLIGHT_LIMIT, true], [HIGHLIGHT_LIMIT + 1, false]] as const) {
      const text = body(length);
      expect(text).toHaveLength(length);
      const code = codeOf('```python\n' + text + '\n```\n');
      expect(code.className).toBe('hljs language-python');
      expect(code.highlighted).toBe(highlighted);
      expect(code.text).toBe(text);
    }
  });
});

describe('escapeHtml', () => {
  it('replaces the five characters in one pass and nothing else', () => {
    expect(escapeHtml(`<a href="x">'&amp;'</a> é \u00a0`)).toBe(
      '&lt;a href=&quot;x&quot;&gt;&#39;&amp;amp;&#39;&lt;/a&gt; é \u00a0',
    );
  });

  it.each([
    ['', ''],
    ['texto', 'texto'],
    ['&lt;', '&amp;lt;'],
    ['&&<<', '&amp;&amp;&lt;&lt;'],
    ['"\'>', '&quot;&#39;&gt;'],
  ])('escapes %j as %j', (text, escaped) => {
    expect(escapeHtml(text)).toBe(escaped);
  });
});

describe('rules tried at the start only', () => {
  it.each([
    [/^abc/, true],
    [/^(?:a|b)c/, true],
    [/^[|(]x/, true],
    [/^\(|x/, false],
    [/^a|b/, false],
    [/^a|^b|^(?:c|d)/, true],
    [/^a|^b|c/, false],
    [/^a/m, false],
    [/^a/g, false],
    [/a^/, false],
  ])('%s is anchored at index 0: %s', (pattern, anchored) => {
    expect(anchoredAtStart(pattern)).toBe(anchored);
  });

  it.each([
    ['(?:-[\\t ]*){3,}', '(?:-[\\t ]*)(?:-[\\t ]*)(?:-[\\t ]*)(?:-[\\t ]*)*'],
    ['x(?:ab){2}y', 'x(?:ab)(?:ab)y'],
    ['(?:[)]a){2,}', '(?:[)]a)(?:[)]a)(?:[)]a)*'],
    ['(?:a){2,}?', '(?:a){2,}?'],
    ['(?:a){1,3}', '(?:a){1,3}'],
    ['(a){3}', '(a){3}'],
    ['(?:a(b)){3}', '(?:a(b)){3}'],
    ['\\(?:a){3}', '\\(?:a){3}'],
    ['(?:a){20}', '(?:a){20}'],
  ])('unrolls %s as %s', (source, unrolled) => {
    expect(unrollCountedGroups(source)).toBe(unrolled);
  });

  it('matches exactly as the original pattern, call after call', () => {
    const original = /^ {0,3}((?:-[\t ]*){3,}|(?:_[ \t]*){3,}|(?:\*[ \t]*){3,})(?:\n+|$)/;
    const sticky = stickyAtStart(original);
    const texts = ['---\nrest', ' * * *', 'text\n---\n', '__', '- - -\n\n***', ''];
    for (const text of [...texts, ...texts]) {
      expect(sticky.exec(text)).toEqual(original.exec(text));
      expect(sticky.test(text)).toBe(original.test(text));
      expect(text.match(sticky)).toEqual(text.match(original));
    }
  });
});

describe('setext heading precheck', () => {
  // The rule as marked wrote it, without the precheck in front.
  const rule = new RegExp(Lexer.rules.block.gfm.lheading.source);

  it.each([
    ['Title\n=====\nmore', true],
    ['Title over\ntwo lines\n  ---', true],
    ['Title\n\n===', false],
    ['Title\n \t\n---\n', false],
    ['plain paragraph\nstill plain\n\nTitle\n===', false],
    ['no underline at all', false],
    ['Title\n    ===', false],
  ])('%j may start a setext heading: %s', (text, expected) => {
    expect(mayBeSetextHeading(text)).toBe(expected);
    if (rule.test(text)) expect(mayBeSetextHeading(text)).toBe(true);
  });

  it('keeps setext headings at the top level and inside list items', () => {
    const text = parseFragment(parseMarkdown('Título\n===\n\nTexto\n---\n\n- item\n  ---'));
    expect([...text.querySelectorAll('h1, h2')].map((h) => h.textContent)).toEqual(['Título', 'Texto', 'item']);
  });
});
