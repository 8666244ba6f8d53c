// @vitest-environment jsdom
import GithubSlugger from 'github-slugger';
import { describe, expect, it } from 'vitest';
import { sanitizeDocument } from '../src/sanitize';
import { readCorpusJson } from './support/corpus';

interface SlugCase {
  name: string;
  input: string;
  markdownOverwrite?: string;
  expected: string;
}

describe('heading slugs', () => {
  it('follow every github-slugger fixture through one slugger, in file order', () => {
    const cases = readCorpusJson<SlugCase[]>('github-slugger', 'fixtures.json');
    expect(cases.length).toBeGreaterThan(70);
    const slugger = new GithubSlugger();
    expect(cases.map((c) => [c.name, slugger.slug(c.input)])).toEqual(cases.map((c) => [c.name, c.expected]));
  });

  it('number repeats per document and start afresh for every document', () => {
    const html =
      '<h1>Introdução</h1><h2>Introdução</h2><h3>Visão geral!</h3><h4>Passo 2.1: instalar</h4>' +
      '<h5 id="meu-id">Configuração</h5><h6><img src="x.png" alt="só imagem"></h6>';
    for (let round = 0; round < 2; round += 1) {
      const { fragment, headings } = sanitizeDocument(html);
      expect(headings).toEqual([
        { id: 'introdução', text: 'Introdução', level: 1 },
        { id: 'introdução-1', text: 'Introdução', level: 2 },
        { id: 'visão-geral', text: 'Visão geral!', level: 3 },
        { id: 'passo-21-instalar', text: 'Passo 2.1: instalar', level: 4 },
        { id: 'configuração', text: 'Configuração', level: 5 },
        { id: '', text: '', level: 6 },
      ]);
      expect([...fragment.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((h) => h.id)).toEqual([
        'doc-heading-introdução',
        'doc-heading-introdução-1',
        'doc-heading-visão-geral',
        'doc-heading-passo-21-instalar',
        'doc-heading-configuração',
        'doc-heading-',
      ]);
    }
  });
});
