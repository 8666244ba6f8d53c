import { describe, expect, it } from 'vitest';
import { readableSnippet } from '../src/search/readable-snippet';

/** `[…]` in `marked` marks the match; the answer is the readable text with the match in […] too. */
function readable(marked: string): string {
  const start = marked.indexOf('[[');
  const end = marked.indexOf(']]') - 2;
  const text = marked.replace('[[', '').replace(']]', '');
  const result = readableSnippet({ text, start, end });
  return `${result.text.slice(0, result.start)}[[${result.text.slice(result.start, result.end)}]]${result.text.slice(result.end)}`;
}

describe('a search snippet as the reader sees it', () => {
  it.each([
    ['emphasis around the match', 'Uma **[[ação]]** e _outra_.', 'Uma [[ação]] e outra.'],
    ['the match across emphasis', 'Uma [[**ação** e]] mais', 'Uma [[ação e]] mais'],
    ['a link keeps its text', 'Veja [o [[guia]]](guias/a.md#uso) e [ref][1].', 'Veja o [[guia]] e ref.'],
    ['an image keeps its description', '![[[logo]] da empresa](img/logo.png)', '[[logo]] da empresa'],
    ['heading marks', '## [[Instalação]] ##', '[[Instalação]]'],
    ['list, quote and task marks', '> - [x] [[feito]]', '[[feito]]'],
    ['numbered item', '12. [[passo]] final', '[[passo]] final'],
    ['code ticks', 'Rode `npm [[install]]` antes', 'Rode npm [[install]] antes'],
    ['tags and autolinks', 'Um <b>[[texto]]</b> em <https://exemplo.com>', 'Um [[texto]] em https://exemplo.com'],
    ['escapes', 'Um \\*[[literal]]\\*', 'Um *[[literal]]*'],
    ['strikethrough', '~~[[velho]]~~ novo', '[[velho]] novo'],
  ])('drops %s', (_name, source, shown) => {
    expect(readable(source)).toBe(shown);
  });

  it.each([
    ['snake_case names', 'chame [[minha_funcao]]_aqui', 'chame [[minha_funcao]]_aqui'],
    ['a lone star between spaces', '2 * [[3]] = 6', '2 * [[3]] = 6'],
    ['a cut snippet', '…o fim da [[linha]] longa…', '…o fim da [[linha]] longa…'],
  ])('keeps %s', (_name, source, shown) => {
    expect(readable(source)).toBe(shown);
  });

  it('leaves the snippet as it is when the match is markup', () => {
    expect(readableSnippet({ text: 'Um **forte**', start: 3, end: 5 })).toEqual({ text: 'Um **forte**', start: 3, end: 5 });
  });
});
