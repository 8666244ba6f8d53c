// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { SearchPage } from '../src/bridge/types';
import {
  SEARCH_MORE,
  SEARCH_NO_FOLDER,
  SEARCH_RETRY,
  SEARCH_RUNNING,
  WorkspaceSearch,
} from '../src/search/workspace-search';
import { FakeBridge, settle } from './support/fake-bridge';

const SUPERSEDED = 'A busca foi substituída por uma mais recente.';

function panel(bridge: FakeBridge, workspaceId: number | null = 1) {
  const opened: Array<[string, string, number]> = [];
  const search = new WorkspaceSearch({ bridge, debounceMs: 0, onOpen: (...args) => opened.push(args) });
  document.body.replaceChildren(search.root);
  search.reset(workspaceId);
  const type = async (query: string) => {
    search.input.value = query;
    search.input.dispatchEvent(new Event('input'));
    await settle();
  };
  const status = () => search.root.querySelector('.workspace-search-status')!.textContent;
  const groups = () =>
    [...search.root.querySelectorAll('.search-document')].map((group) => ({
      name: group.querySelector('.search-document-name')!.textContent,
      snippets: [...group.querySelectorAll('.search-snippet')].map((s) => s.innerHTML),
    }));
  const more = () => search.root.querySelector<HTMLButtonElement>('.load-more')!;
  return { search, opened, type, status, groups, more };
}

const page = (results: SearchPage['results'], nextOffset: number | null = null, skipped = 0): SearchPage => ({
  results,
  searched: results.length + skipped,
  skipped,
  nextOffset,
});

const result = (path: string, text: string, start: number, end: number, matchIndex = 0) => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  matchCount: 1,
  snippets: [{ line: 1, matchIndex, text, start, end }],
});

describe('the folder search panel', () => {
  it('is off without a folder and searches the folder once there is one', async () => {
    const bridge = new FakeBridge({ 'a.md': 'Uma ação\n', 'guias/b.md': 'AÇÃO **<b>x</b>** e 1 < 2 <img src=x onerror="alert(1)">', 'c.md': 'nada' });
    const { search, type, status, groups } = panel(bridge, null);
    expect(search.input.disabled).toBe(true);
    expect(search.input.placeholder).toBe(SEARCH_NO_FOLDER);

    search.reset(4);
    await type('ação');
    expect(bridge.callsOf('searchWorkspace')).toEqual([[4, 'ação', 0]]);
    expect(status()).toBe('2 documentos encontrados');
    // Snippets are text as the reader sees it: Markdown and tags left out, the rest never run.
    expect(groups()).toEqual([
      { name: 'a.md', snippets: ['Uma <mark class="search-hit">ação</mark>'] },
      { name: 'b.md', snippets: ['<mark class="search-hit">AÇÃO</mark> x e 1 &lt; 2 '] },
    ]);
    expect(search.root.classList.contains('active')).toBe(true);
  });

  it('highlights by UTF-16 offsets, past characters outside the BMP', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { type, groups } = panel(bridge);
    await type('alvo');
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('a.md', '…😀 alvo fim…', 4, 8)]));
    await settle();
    expect(groups()[0]!.snippets).toEqual(['…😀 <mark class="search-hit">alvo</mark> fim…']);
  });

  it('shows the search running, then an empty state that counts what could not be read', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { search, type, status } = panel(bridge);
    await type('sumiu');
    expect(status()).toBe(SEARCH_RUNNING);
    expect(search.root.getAttribute('aria-busy')).toBe('true');
    bridge.pending('searchWorkspace')[0]!.resolve(page([], null, 2));
    await settle();
    expect(status()).toBe('Nenhum documento contém “sumiu”. 2 documentos não puderam ser lidos.');
    expect(search.root.hasAttribute('aria-busy')).toBe(false);
  });

  it('loads further pages after the ones shown, until there are none', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { type, status, groups, more } = panel(bridge);
    await type('x');
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('a.md', 'x', 0, 1)], 7, 1));
    await settle();
    expect(more().hidden).toBe(false);
    expect(more().textContent).toBe(SEARCH_MORE);
    expect(status()).toBe('1+ documentos encontrados 1 documento não pôde ser lido.');

    more().click();
    await settle();
    expect(bridge.callsOf('searchWorkspace').at(-1)).toEqual([1, 'x', 7]);
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('b.md', 'x', 0, 1)]));
    await settle();
    expect(groups().map((group) => group.name)).toEqual(['a.md', 'b.md']);
    expect(more().hidden).toBe(true);
    expect(status()).toBe('2 documentos encontrados 1 documento não pôde ser lido.');
  });

  it('shows a failure with its own text and tries the same page again', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { search, type, status, groups } = panel(bridge);
    await type('x');
    bridge.pending('searchWorkspace')[0]!.reject('Sem permissão para ler este arquivo ou pasta.');
    await settle();
    expect(status()).toBe(`Sem permissão para ler este arquivo ou pasta. ${SEARCH_RETRY}`);
    search.root.querySelector<HTMLButtonElement>('.workspace-search-retry')!.click();
    await settle();
    expect(bridge.callsOf('searchWorkspace')).toEqual([[1, 'x', 0], [1, 'x', 0]]);
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('a.md', 'x', 0, 1)]));
    await settle();
    expect(groups()).toHaveLength(1);
  });

  it('drops the answers of an older query, another folder or a cleared field', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { search, type, status, groups } = panel(bridge);
    await type('a');
    await type('ab');
    const [older, newer] = bridge.pending('searchWorkspace');
    newer!.resolve(page([result('novo.md', 'ab', 0, 2)]));
    older!.reject(SUPERSEDED);
    await settle();
    expect(groups().map((group) => group.name)).toEqual(['novo.md']);
    expect(status()).toBe('1 documento encontrado');

    await type('abc');
    search.reset(2);
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('velho.md', 'abc', 0, 3)]));
    await settle();
    expect(groups()).toEqual([]);
    expect(search.input.value).toBe('');

    await type('x');
    await type('   ');
    bridge.pending('searchWorkspace')[0]!.resolve(page([result('velho.md', 'x', 0, 1)]));
    await settle();
    expect(groups()).toEqual([]);
    expect(status()).toBe('');
    expect(search.root.classList.contains('active')).toBe(false);
    expect(bridge.callsOf('searchWorkspace').map((call) => call[1])).toEqual(['a', 'ab', 'abc', 'x']);
  });

  it('opens the document at the chosen match with the query as typed', async () => {
    const bridge = new FakeBridge().hold('searchWorkspace');
    const { search, opened, type } = panel(bridge);
    await type(' Alvo');
    const found = result('guias/a.md', 'o Alvo', 1, 6, 4);
    found.snippets.push({ line: 9, matchIndex: 7, text: 'um alvo', start: 2, end: 7 });
    bridge.pending('searchWorkspace')[0]!.resolve(page([found]));
    await settle();
    expect(search.root.querySelector('.search-document-folder')!.textContent).toBe('guias');
    search.root.querySelectorAll<HTMLButtonElement>('.search-snippet')[1]!.click();
    search.root.querySelector<HTMLButtonElement>('.search-document-heading')!.click();
    expect(opened).toEqual([
      ['guias/a.md', ' Alvo', 7],
      ['guias/a.md', ' Alvo', 4],
    ]);
  });

  it('searches at once on Enter and clears on Escape', async () => {
    const bridge = new FakeBridge({ 'a.md': 'alvo' });
    const search = new WorkspaceSearch({ bridge, debounceMs: 60_000, onOpen: () => {} });
    document.body.replaceChildren(search.root);
    search.reset(1);
    search.input.value = 'alvo';
    search.input.dispatchEvent(new Event('input'));
    search.input.form!.requestSubmit();
    await settle();
    expect(bridge.callsOf('searchWorkspace')).toEqual([[1, 'alvo', 0]]);
    expect(search.root.querySelectorAll('.search-document')).toHaveLength(1);
    search.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(search.input.value).toBe('');
    expect(search.root.querySelectorAll('.search-document')).toHaveLength(0);
  });
});
