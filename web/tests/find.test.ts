// @vitest-environment jsdom
// Find in the document: matching the text as the reader sees it (across formatting), the cap,
// stepping with wrap-around, clearing back to the very same DOM, input of any shape, and the
// find bar over the reading view, the source view and a stand-in editor.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DocumentSearch, MAX_MATCHES, NEAR_MATCHES } from '../src/find/document-search';
import { FindBar, SEARCH_DEBOUNCE_MS } from '../src/find/find-bar';
import { parseMarkdown } from '../src/render/convert';
import { sanitizeDocument } from '../src/sanitize';
import type { SearchResult } from '../src/panels';
import { FakeBridge, settle } from './support/fake-bridge';
import { setupReader } from './support/reader';
import { StubEditor } from './support/stub-editor';

/** The document as the reading view shows it: converted and sanitised for real. */
function rendered(markdown: string): HTMLElement {
  const root = document.createElement('article');
  root.append(sanitizeDocument(parseMarkdown(markdown)).fragment);
  document.body.replaceChildren(root);
  return root;
}

/** `count` paragraphs "palavra 0", "palavra 1"…, built directly: sanitising them takes jsdom long. */
function paragraphs(count: number): HTMLElement {
  const root = document.createElement('article');
  root.innerHTML = Array.from({ length: count }, (_, i) => `<p>palavra ${i}</p>`).join('');
  document.body.replaceChildren(root);
  return root;
}

const marks = (root: Element) => [...root.querySelectorAll('mark.reader-match')];
const texts = (group: readonly Element[] | undefined) => (group ?? []).map((mark) => mark.textContent);

/** Every node under `root`, in order: identity, not just markup, must survive a search. */
const allNodes = (root: Node): Node[] => {
  const nodes: Node[] = [];
  const walker = document.createTreeWalker(root);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) nodes.push(node);
  return nodes;
};

const SAMPLE = [
  '# Configuração',
  '',
  'Uma **ação** importante e outra AÇÃO, com [um link](x.md) e `código`.',
  '',
  '```js',
  'const valor = (a.b) + 1; // cálculo',
  '```',
  '',
  '| Célula um | célula dois |',
  '| --- | --- |',
  '| fim | início |',
  '',
  '<details><summary>Mais</summary>',
  '',
  'Texto escondido aqui.',
  '',
  '</details>',
].join('\n');

describe('DocumentSearch', () => {
  it('matches across bold text as one group of marks and activates the whole group', () => {
    const root = rendered('Dizer **Hel**lo world e hello de novo.');
    const search = new DocumentSearch();
    search.find(root, 'hello');
    expect(search.count).toBe(2);
    expect(texts(search.groups[0]!)).toEqual(['Hel', 'lo']);
    expect(search.groups[0]![0]!.parentElement!.tagName).toBe('STRONG');
    expect(search.groups[0]!.every((mark) => mark.classList.contains('active'))).toBe(true);
    search.move(1);
    expect(search.groups[0]!.some((mark) => mark.classList.contains('active'))).toBe(false);
    expect(texts(marks(root).filter((mark) => mark.classList.contains('active')))).toEqual(['hello']);
  });

  it.each([
    ['ação', ['ação', 'ação', 'AÇÃO'], 'case ignored in Unicode mode'],
    ['(a.b)', ['(a.b)'], 'regular-expression characters match literally'],
    ['link e `', [], 'markup characters are not in the rendered text'],
    ['um link e código', ['um link e código'], 'across a link and inline code'],
    ['valor = (a', ['valor = (a'], 'inside highlighted code'],
    ['escondido', ['escondido'], 'inside a collapsed details section'],
    [' aqui', [' aqui'], 'leading white space is kept'],
    ['acao', ['ação', 'ação', 'AÇÃO'], 'accents ignored in the query'],
    ['AÇAO importante', ['ação importante'], 'accents ignored on either side, across bold text'],
    ['celula', ['Célula', 'célula'], 'accents ignored in table cells'],
    ['calculo', ['cálculo'], 'accents ignored in highlighted code'],
  ])('finds %j: %s', (query, expected) => {
    const root = rendered(SAMPLE);
    const search = new DocumentSearch();
    search.find(root, query);
    expect(search.groups.map((group) => texts(group).join(''))).toEqual(expected);
  });

  it('marks whole characters when accents are ignored: decomposed marks, pairs of code units', () => {
    const root = rendered('Cafe\u0301 e caf\u00E9, \u{1F600} ac\u0327a\u0303o e A\u0301C\u0327A\u0303O.');
    const search = new DocumentSearch();
    search.find(root, 'cafe');
    expect(search.groups.map((group) => texts(group).join(''))).toEqual(['Cafe\u0301', 'caf\u00E9']);
    search.find(root, 'ACAO');
    expect(search.groups.map((group) => texts(group).join(''))).toEqual(['ac\u0327a\u0303o', 'A\u0301C\u0327A\u0303O']);
    search.find(root, '\u0301');
    expect(search.count).toBe(0);
  });

  it('opens a collapsed details section when its match becomes active', () => {
    const root = rendered(SAMPLE);
    const details = root.querySelector('details')!;
    expect(details.open).toBe(false);
    const search = new DocumentSearch();
    search.find(root, 'ação');
    expect(details.open).toBe(false);
    search.find(root, 'escondido');
    expect(details.open).toBe(true);
  });

  it('marks at most 1000 of 1500 matches, says so, and wraps around at both ends', async () => {
    // Built directly: sanitising 1500 paragraphs takes jsdom many seconds.
    const root = paragraphs(1500);
    const search = new DocumentSearch();
    search.find(root, 'palavra');
    expect([search.position, search.count, search.truncated]).toEqual([1, MAX_MATCHES, true]);
    await search.whenMarked();
    expect(marks(root)).toHaveLength(MAX_MATCHES);
    search.move(-1);
    expect(search.position).toBe(1000);
    expect(search.groups[999]![0]!.parentElement!.textContent).toBe('palavra 999');
    search.move(1);
    expect(search.position).toBe(1);
    expect(marks(root).filter((mark) => mark.classList.contains('active'))).toEqual(search.groups[0]);
  });

  describe('in a long document', () => {
    /** Idle slices run by hand; each marks one match (no idle time left). */
    function manualIdle() {
      const waiting: ((remaining: () => number) => void)[] = [];
      const idle = (work: (remaining: () => number) => void) => {
        waiting.push(work);
        return () => waiting.splice(waiting.indexOf(work), 1);
      };
      const runOne = () => waiting.shift()?.(() => 0);
      return { idle, waiting, runOne };
    }
    const active = (root: Element) => marks(root).filter((mark) => mark.classList.contains('active'));

    it.each([
      ['no place', 1500, undefined, 'palavra 0', 0],
      ['the block at the top of the view', 1500, 600, 'palavra 600', 600],
      ['a place inside a text node', 1500, 'text', 'palavra 601', 601],
      ['a place after the last match kept: the nearest, the last kept', 1500, 'end', 'palavra 999', 999],
      ['a place after the last match of all: wraps to the first', 900, 'end', 'palavra 0', 0],
    ])('counts every match at once and marks the one at the reader\'s place first (%s)', (_, total, where, activeText, index) => {
      const root = paragraphs(total);
      root.append(document.createElement('hr'));
      const { idle, waiting } = manualIdle();
      const search = new DocumentSearch(idle);
      const place = where === undefined ? undefined
        : where === 'end' ? { node: root.lastElementChild! }
        : where === 'text' ? { node: root.children[600]!.firstChild!, offset: 3 }
        : { node: root.children[where as number]! };
      search.find(root, 'palavra', place);
      expect([search.count, search.truncated, search.position]).toEqual([Math.min(total, MAX_MATCHES), total > MAX_MATCHES, index + 1]);
      expect(active(root).map((mark) => mark.parentElement!.textContent)).toEqual([activeText]);
      // Only the matches near the place are marked; the rest wait for idle time.
      const marked = marks(root).length;
      expect(marked).toBeGreaterThan(10);
      expect(marked).toBeLessThanOrEqual(NEAR_MATCHES);
      expect(search.complete).toBe(false);
      expect(waiting).toHaveLength(1);
    });

    it('marks the rest one idle slice at a time, and a match stepped to before its turn at once', () => {
      const root = paragraphs(1500);
      const { idle, waiting, runOne } = manualIdle();
      const search = new DocumentSearch(idle);
      search.find(root, 'palavra');
      const near = marks(root).length;
      search.move(-1); // the last match, far from the first
      expect(search.position).toBe(MAX_MATCHES);
      expect(active(root).map((mark) => mark.parentElement!.textContent)).toEqual(['palavra 999']);
      expect(marks(root)).toHaveLength(near + 1);
      runOne();
      expect(marks(root)).toHaveLength(near + 2);
      while (waiting.length > 0) runOne();
      expect(search.complete).toBe(true);
      expect(marks(root)).toHaveLength(MAX_MATCHES);
      // Every group marks its own paragraph, in document order, whatever order they were made in.
      expect(search.groups.map((group) => group![0]!.parentElement!.textContent)).toEqual(
        Array.from({ length: MAX_MATCHES }, (_, i) => `palavra ${i}`),
      );
    });

    it('marks several matches in one text node in any order without losing a character', async () => {
      const root = document.createElement('pre');
      const text = Array.from({ length: 400 }, (_, i) => `linha ${i} com palavra e palavra`).join('\n');
      root.textContent = text;
      const search = new DocumentSearch();
      search.find(root, 'palavra', { node: root.firstChild!, offset: text.indexOf('linha 200') });
      expect(search.position).toBe(401);
      search.move(-1);
      search.activate(0);
      await search.whenMarked();
      expect(marks(root)).toHaveLength(800);
      expect(marks(root).every((mark) => mark.textContent === 'palavra')).toBe(true);
      expect(root.textContent).toBe(text);
      search.clear(root);
      expect(root.childNodes).toHaveLength(1);
      expect(root.textContent).toBe(text);
    });

    it('clearing while the rest is still being marked restores the very nodes and stops the marking', async () => {
      const root = paragraphs(1500);
      const html = root.innerHTML;
      const nodes = allNodes(root);
      const search = new DocumentSearch();
      search.find(root, 'palavra', { node: root.children[700]! });
      search.move(1);
      search.activate(3);
      const marked = search.whenMarked();
      search.clear(root);
      await marked;
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(marks(root)).toHaveLength(0);
      expect(root.innerHTML).toBe(html);
      expect(allNodes(root).every((node, i) => node === nodes[i])).toBe(true);
    });
  });

  it('searches the text as it is now after the document changed between two searches', () => {
    const root = rendered('Um **negr**ito aqui.');
    const search = new DocumentSearch();
    search.find(root, 'negrito');
    search.find(root, 'aqui');
    root.querySelector('p')!.append(' E negrito de novo.');
    search.find(root, 'negrito');
    expect(search.groups.map((group) => texts(group).join(''))).toEqual(['negrito', 'negrito']);
    root.querySelector('strong')!.firstChild!.textContent = 'NEGR';
    search.find(root, 'negrito');
    expect(search.groups.map((group) => texts(group).join(''))).toEqual(['NEGRito', 'negrito']);
    search.clear(root);
    expect(root.textContent!.trim()).toBe('Um NEGRito aqui. E negrito de novo.');
  });

  it('with nothing found counts zero and ignores stepping', () => {
    const root = rendered(SAMPLE);
    const search = new DocumentSearch();
    search.find(root, 'inexistente');
    search.move(1);
    search.move(-1);
    expect([search.position, search.count, search.truncated, marks(root).length]).toEqual([0, 0, false, 0]);
  });

  it('clears back to the same nodes and markup, also after searches over searches', () => {
    const root = rendered(SAMPLE);
    const html = root.innerHTML;
    const nodes = allNodes(root);
    const search = new DocumentSearch();
    for (const query of ['a', 'ação', 'o', 'ç', 'um link e código']) search.find(root, query);
    expect(marks(root).length).toBeGreaterThan(0);
    search.clear(root);
    expect(root.innerHTML).toBe(html);
    expect(allNodes(root)).toEqual(nodes);
    expect(allNodes(root).every((node, i) => node === nodes[i])).toBe(true);
    expect([search.count, search.position, search.truncated]).toEqual([0, 0, false]);
  });

  it.each([
    ['.*'], ['('], ['[a-'], ['\\'], ['$^'], ['a|b'], ['{2}'], ['😀'], ['\ud83d'], ['e\u0301'],
    ['a'.repeat(200)], ['um célula'], ['Célula um célula dois'], ['doisfim'], ['dois\nfim'],
  ])('never throws nor changes the text for %j', (query) => {
    const root = rendered(`${SAMPLE}\n\nEmoji 😀 e acento combinado e\u0301 aqui.`);
    const html = root.innerHTML;
    const text = root.textContent;
    const search = new DocumentSearch();
    expect(() => search.find(root, query)).not.toThrow();
    expect(root.textContent).toBe(text);
    // A mark directly in a table row would become a cell of its own.
    for (const mark of marks(root)) expect(['TR', 'TBODY', 'THEAD', 'TABLE']).not.toContain(mark.parentElement!.tagName);
    search.clear(root);
    expect(root.innerHTML).toBe(html);
  });

  it('finds text that runs from one table cell into the next without marking between cells', () => {
    const root = rendered(SAMPLE);
    const search = new DocumentSearch();
    const joined = (root.querySelector('tbody tr')!.textContent ?? '').replace(/^\s+|\s+$/g, '');
    search.find(root, joined);
    expect(search.count).toBe(1);
    expect(search.groups[0]!.map((mark) => mark.parentElement!.tagName)).toEqual(['TD', 'TD']);
  });

  it('searches nothing for a query of white space', () => {
    const root = rendered(SAMPLE);
    const search = new DocumentSearch();
    search.find(root, 'ação');
    search.find(root, '  \t ');
    expect([search.count, marks(root).length]).toEqual([0, 0]);
  });
});

class SearchingEditor extends StubEditor {
  override content = 'rascunho com rascunho';
  override find(query: string): SearchResult {
    super.find(query);
    this.searchResult = query === '' ? { count: 0, position: 0, truncated: false } : { count: 1500, position: 1, truncated: true };
    return this.searchResult;
  }
  override moveSearch(step: 1 | -1): SearchResult {
    super.moveSearch(step);
    this.searchResult = { ...this.searchResult, position: step === 1 ? 2 : 1000 };
    return this.searchResult;
  }
}

describe('the find bar', () => {
  afterEach(() => vi.useRealTimers());

  async function reading() {
    const bridge = new FakeBridge({
      'README.md': '# Guia\n\nUm **negr**ito e negrito. Mais negrito.\n\n<details><summary>S</summary>\n\nnegrito oculto\n\n</details>\n',
      'outro.md': '# Outro\n\nnegrito\n',
    });
    bridge.startup = bridge.workspace(1);
    const editor = new SearchingEditor();
    let find!: FindBar;
    const reader = setupReader(bridge, (app) => ({ find: (find = new FindBar(app)), editor }));
    await reader.app.start();
    await settle();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    return { ...reader, find, editor, bridge };
  }

  const type = (input: HTMLInputElement, value: string) => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const key = (target: Element, init: KeyboardEventInit) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  const submit = (form: HTMLFormElement) => form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));

  it('opens with Ctrl+F without searching, searches 120 ms after the last keystroke, and steps with Enter, Shift+Enter and the buttons', async () => {
    const { ui } = await reading();
    const input = ui['find-input'];
    input.value = 'velho';
    key(document.body, { key: 'f', ctrlKey: true });
    expect(ui['find-bar'].hidden).toBe(false);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 5]);
    expect(marks(ui.document)).toHaveLength(0);

    type(input, 'negr');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
    type(input, 'negrito');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
    expect(ui['find-count'].textContent).toBe('');
    vi.advanceTimersByTime(1);
    expect(ui['find-count'].textContent).toBe('1 / 4');
    expect(texts(marks(ui.document).filter((m) => m.classList.contains('active')))).toEqual(['negr', 'ito']);

    submit(ui['find-bar']);
    expect(ui['find-count'].textContent).toBe('2 / 4');
    ui['find-next'].click();
    ui['find-next'].click();
    expect(ui['find-count'].textContent).toBe('4 / 4');
    expect(ui.document.querySelector('details')!.open).toBe(true);
    ui['find-next'].click();
    expect(ui['find-count'].textContent).toBe('1 / 4');
    const shiftEnter = key(input, { key: 'Enter', shiftKey: true });
    expect(shiftEnter).toBe(false); // default prevented: the form is not submitted
    expect(ui['find-count'].textContent).toBe('4 / 4');
    ui['find-prev'].click();
    expect(ui['find-count'].textContent).toBe('3 / 4');
  });

  it('reads the document\'s text as it opens, so the search after the pause reads no node again', async () => {
    const { ui } = await reading();
    const walkers = vi.spyOn(document, 'createTreeWalker');
    key(document.body, { key: 'f', ctrlKey: true });
    expect(walkers).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(walkers).toHaveBeenCalledTimes(1);
    type(ui['find-input'], 'negrito');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    expect(ui['find-count'].textContent).toBe('1 / 4');
    expect(walkers).toHaveBeenCalledTimes(1);
    walkers.mockRestore();
  });

  it('opens on a query at a chosen match, as a result of the folder search asks, keeping the number in range', async () => {
    const { ui, find } = await reading();
    find.showMatch('NEGRITO', 3);
    expect(ui['find-bar'].hidden).toBe(false);
    expect(ui['find-input'].value).toBe('NEGRITO');
    expect(ui['find-count'].textContent).toBe('4 / 4');
    expect(ui.document.querySelector('details')!.open).toBe(true);
    expect(texts(marks(ui.document).filter((m) => m.classList.contains('active')))).toEqual(['negrito']);
    find.showMatch('negrito', 9);
    expect(ui['find-count'].textContent).toBe('4 / 4');
    find.showMatch('negrito', 0);
    expect(texts(marks(ui.document).filter((m) => m.classList.contains('active')))).toEqual(['negr', 'ito']);
  });

  it('moves within the previous results when Enter comes before the pause ends, then runs the new search', async () => {
    const { ui } = await reading();
    const input = ui['find-input'];
    ui.find.click();
    type(input, 'negrito');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    type(input, 'Mais');
    submit(ui['find-bar']);
    expect(ui['find-count'].textContent).toBe('2 / 4');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    expect(ui['find-count'].textContent).toBe('1 / 1');
  });

  it('shows 0 / 0 for white space or nothing found, and buttons then do nothing', async () => {
    const { ui } = await reading();
    ui.find.click();
    for (const query of ['   ', 'inexistente']) {
      type(ui['find-input'], query);
      vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
      ui['find-next'].click();
      ui['find-prev'].click();
      expect(ui['find-count'].textContent).toBe('0 / 0');
    }
  });

  it('moves the highlights into the raw Markdown when the source view is shown', async () => {
    const { ui } = await reading();
    ui.find.click();
    type(ui['find-input'], '**negr**');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    expect(ui['find-count'].textContent).toBe('0 / 0');
    ui['toggle-source'].click();
    expect(ui['find-count'].textContent).toBe('1 / 1');
    expect(texts(marks(ui.source))).toEqual(['**negr**']);
    ui['toggle-source'].click();
    expect([marks(ui.source).length, ui['find-count'].textContent]).toEqual([0, '0 / 0']);
  });

  it('closing with Escape or the button, or another document, removes every mark and restores the text nodes', async () => {
    const { app, ui } = await reading();
    const html = ui.document.innerHTML;
    const nodes = allNodes(ui.document);
    for (const closeBy of [() => key(document.body, { key: 'Escape' }), () => ui['find-close'].click()]) {
      ui.find.click();
      type(ui['find-input'], 'negrito');
      vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
      expect(marks(ui.document).length).toBeGreaterThan(0);
      closeBy();
      expect([ui['find-bar'].hidden, ui['find-input'].value, ui['find-count'].textContent]).toEqual([true, '', '']);
      expect(ui.document.innerHTML).toBe(html);
      expect(allNodes(ui.document).every((node, i) => node === nodes[i])).toBe(true);
    }
    ui.find.click();
    type(ui['find-input'], 'negrito');
    await app.navigate('outro.md');
    await vi.advanceTimersByTimeAsync(1000);
    expect(ui['find-bar'].hidden).toBe(true);
    expect(marks(ui.document)).toHaveLength(0); // the pending search was cancelled too
  });

  it('drives the editor\'s own search while editing, with the same count format', async () => {
    const { app, ui, editor, find } = await reading();
    app.editing = true;
    app.updateView();
    ui.find.click();
    type(ui['find-input'], 'rascunho');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    expect(editor.queries).toEqual(['rascunho']);
    expect(ui['find-count'].textContent).toBe('1 / 1500+');
    expect(marks(ui.document)).toHaveLength(0);
    submit(ui['find-bar']);
    key(ui['find-input'], { key: 'Enter', shiftKey: true });
    expect(editor.steps).toEqual([1, -1]);
    expect(ui['find-count'].textContent).toBe('1000 / 1500+');
    find.update(); // as after an edit of the draft
    expect(editor.queries).toEqual(['rascunho', 'rascunho']);
    find.close();
    expect(editor.queries.at(-1)).toBe('');
    find.update(); // closed: nothing to search again
    expect(editor.queries).toHaveLength(3);
  });

  it('does not open without a document', async () => {
    const bridge = new FakeBridge({});
    const reader = setupReader(bridge, (app) => ({ find: new FindBar(app) }));
    await reader.app.start();
    key(document.body, { key: 'f', ctrlKey: true });
    expect(reader.ui['find-bar'].hidden).toBe(true);
  });
});
