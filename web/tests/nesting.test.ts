// The nesting gate: a document whose containers nest deeper than the engine's HTML parser
// keeps is refused with its own message before marked runs; everything shallower converts as
// before. The count must never exceed the real nesting, or a document that shows well would
// be refused.
import { describe, expect, it } from 'vitest';

import { parseMarkdown } from '../src/render/convert';
import { RENDER_FAILED, RENDER_TOO_DEEP, renderFailureText, TooDeeplyNestedError } from '../src/render/messages';
import { containerDepth, MAX_ELEMENT_DEPTH } from '../src/render/nesting';
import { readCorpusJson, readCorpusText } from './support/corpus';

/** Deepest nesting of block quotes, lists and items in converted HTML. */
function elementDepth(html: string): number {
  let depth = 0;
  let deepest = 0;
  for (const [, close] of html.matchAll(/<(\/?)(?:blockquote|ul|ol|li)\b[^>]*>/g)) {
    depth += close ? -1 : 1;
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}

describe('container depth of a Markdown text', () => {
  it.each([
    ['quotes', '> > > x', 3],
    ['quotes without spaces', '>>>> x', 4],
    ['list markers (a list and its item each)', '- - - x', 6],
    ['ordered lists inside a list', '- 2. 3. x', 6],
    ['quotes and lists mixed', '> - > 1. x', 6],
    ['the deepest line of several', '> a\n> > b\n\n- c', 2],
    ['a thematic break', '- - -', 0],
    ['a list holding a thematic break', '- * * *', 2],
    ['an ordered list that may continue a paragraph', '2. 3. x', 0],
    ['markers inside a fenced block', '```\n> > > >\n```\n> x', 1],
    ['markers inside a fenced block in a quote', '> ~~~\n> > > > >\n> ~~~\n> > x', 2],
    ['markers inside a fenced block in a list item', '- ```\n  > > >\n  ```\n- > x', 3],
    // Where marked's lazy lines or HTML blocks decide, the rest of the text is not counted.
    ['a quote ending before its fence', '> > ```\n> > > > >\nfora\n> > > x', 2],
    ['an HTML block', '> x\n<div>\n> > > >\n\n> > > > x', 1],
    ['an indented code block', '    > > > > x', 0],
    ['a list item whose content is indented code', '-     - x', 2],
  ])('%s', (_label, markdown, depth) => {
    expect(containerDepth(markdown)).toBe(depth);
  });

  it('never counts more than the converted HTML nests, on the CommonMark and GFM examples', () => {
    const texts = [
      ...['spec.json', 'extensions.json', 'regression.json']
        .flatMap((file) => readCorpusJson<{ markdown: string }[]>('gfm-spec', file).map((c) => c.markdown)),
      readCorpusText('large-markdown', 'rclone-MANUAL.md'),
    ];
    const over = texts.filter((markdown) => containerDepth(markdown) > elementDepth(parseMarkdown(markdown)));
    expect(over).toEqual([]);
  });

  it('never counts more than the converted HTML nests, on seeded random texts', () => {
    const pieces = ['>', '> ', '- ', '* ', '+ ', '1. ', '2) ', '   ', '    ', '\t', '```', '~~~', '<div>', '<!--',
      '-->', '---', '* * *', 'a', 'texto', '\n', '\n', '\n\n', '`', '_'];
    let state = 1;
    const next = () => {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      return state / 4294967296;
    };
    const over: string[] = [];
    for (let n = 0; n < 5000; n++) {
      let markdown = '';
      for (let i = 1 + Math.floor(next() * 40); i > 0; i--) markdown += pieces[Math.floor(next() * pieces.length)];
      const real = elementDepth(parseMarkdown(markdown));
      if (containerDepth(markdown) > real) over.push(`${JSON.stringify(markdown)}: ${containerDepth(markdown)} > ${real}`);
    }
    expect(over).toEqual([]);
  });
});

describe('documents nested deeper than the engine shows', () => {
  it('are refused just above the limit and converted just below it', () => {
    const quotes = MAX_ELEMENT_DEPTH;
    const lists = Math.floor(MAX_ELEMENT_DEPTH / 2);
    expect(elementDepth(parseMarkdown(`${'> '.repeat(quotes)}x`))).toBe(quotes);
    expect(elementDepth(parseMarkdown(`${'- '.repeat(lists)}x`))).toBe(2 * lists);
    expect(() => parseMarkdown(`${'> '.repeat(quotes + 1)}x`)).toThrow(TooDeeplyNestedError);
    expect(() => parseMarkdown(`${'- '.repeat(lists + 1)}x`)).toThrow(TooDeeplyNestedError);
    expect(() => parseMarkdown(`${'> - '.repeat(200)}x`)).toThrow(TooDeeplyNestedError);
  });

  it('are refused at once, however long', () => {
    // Far too deep for marked's recursion: refused before it starts, not by running out of stack.
    expect(() => parseMarkdown('> '.repeat(500_000))).toThrow(RENDER_TOO_DEEP);
    expect(() => parseMarkdown(`${'- '.repeat(500_000)}x`)).toThrow(RENDER_TOO_DEEP);
  });

  it('fail with the nesting text, as does a conversion that ran out of stack', () => {
    const overflow = (): never => overflow();
    let stackError: unknown;
    try { overflow(); } catch (error) { stackError = error; }
    expect(renderFailureText(new TooDeeplyNestedError())).toBe(RENDER_TOO_DEEP);
    expect(renderFailureText(stackError)).toBe(RENDER_TOO_DEEP);
    expect(renderFailureText(new RangeError('Invalid string length'))).toBe(RENDER_FAILED);
    expect(renderFailureText(new Error('x'))).toBe(RENDER_FAILED);
  });
});
