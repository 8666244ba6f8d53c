// The inputs of the conversion benchmark: ordinary text and Markdown that makes a naive parser
// quadratic or deeper (nesting, long runs of openers with no closer, many definitions), each
// cut to `size` characters.
export function cases(size) {
  const rep = (s) => s.repeat(Math.ceil(size / s.length)).slice(0, size);
  return {
    text: () => rep('Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n\n'),
    listsLine: () => rep('- '),
    listsLineX: () => rep('- ') + 'x',
    listsNested: () => {
      let s = '';
      for (let i = 0; s.length < size; i++) s += `${' '.repeat(2 * i)}- a\n`;
      return s.slice(0, size);
    },
    quotes: () => rep('> '),
    quotesX: () => rep('> ') + 'x',
    emph: () => rep('*a'),
    emph2: () => rep('**a'),
    under: () => rep('_a'),
    brackets: () => rep('['),
    bracketsA: () => rep('[a'),
    linkish: () => rep('[a]('),
    backticks: () => rep('`a'),
    backticks2: () => rep('a``'),
    lt: () => rep('<'),
    ltA: () => rep('<a '),
    linkdefs: () => rep('[a]: b\n'),
    linkdefsRef: () => `${rep('[a]: b\n')}\n${rep('[a] ')}`,
    table: () => `|a|b|\n|-|-|\n${rep('|x')}`,
    tableRows: () => `|a|b|\n|-|-|\n${rep('|x|y|\n')}`,
    unclosedFence: () => `\`\`\`\n${rep('a\n')}`,
    unclosedHtml: () => `<div>\n${rep('a\n')}`,
    unclosedComment: () => rep('<!--'),
    unclosedComments: () => rep('a <!-- '),
    htmlNest: () => rep('<div>'),
    entities: () => rep('&amp'),
    autolinks: () => rep('www.a'),
    autolinks2: () => rep('http://a.b '),
    strike: () => rep('~a'),
    setext: () => `${rep('a\n')}\n`,
    listLong: () => rep('- a\n'),
    quoteLong: () => rep('> a\n'),
  };
}
