// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { documentBlocks, PartQueue } from '../src/reader/document-parts';
import { ANCHOR_NOT_FOUND } from '../src/shell/reader-app';
import { FakeBridge, settle } from './support/fake-bridge';
import { FakeRenderer, PartsRenderer, ReadingRenderer, setupReader } from './support/reader';

const LONG = [
  '# Parte 1', '', 'Veja [o guia] e ![logo](imagens/logo.png).', '',
  '<div align="center">', '', '# Centro', '', '</div>', '',
  '# Parte 2', '', 'Texto da parte dois.', '',
  '# Parte 1', '', '![diagrama](imagens/diagrama.png)', '',
  '# Parte 3', '', 'Fim.', '',
  '[o guia]: guia.md', '',
].join('\n');

async function reader(renderer = new PartsRenderer()) {
  const bridge = new FakeBridge({ 'README.md': '# Início\n', 'longo.md': LONG, 'guia.md': '# Guia\n' });
  bridge.startup = bridge.workspace(1);
  const setup = setupReader(bridge, undefined, renderer);
  await setup.app.start();
  await settle();
  return { bridge, ...setup };
}

const headings = () => [...document.querySelectorAll('#document :is(h1, h2)')].map((h) => h.id);
const outline = () => [...document.querySelectorAll('#outline-links button')].map((b) => b.textContent);
const toast = () => (document.getElementById('toast')!.hidden ? null : document.getElementById('toast-text')!.textContent);

describe('a document shown in parts', () => {
  it('shows its beginning at once and each later part below it, loading until the last', async () => {
    const { app, ui, renderer } = await reader();
    renderer.held = true;
    const opened = app.navigate('longo.md');
    await settle();
    renderer.step();
    await settle();
    expect(headings()).toEqual(['doc-heading-parte-1']);
    expect(ui.loading.hidden).toBe(false);
    expect(ui['reader-scroll'].getAttribute('aria-busy')).toBe('true');
    expect(app.current?.path).toBe('longo.md');
    expect(ui['document-path'].textContent).toBe('longo.md');

    renderer.step(renderer.left + 1);
    expect(await opened).toBe(true);
    expect(headings()).toEqual([
      'doc-heading-parte-1', 'doc-heading-centro', 'doc-heading-parte-2', 'doc-heading-parte-1-1', 'doc-heading-parte-3',
    ]);
    expect(outline()).toEqual(['Parte 1', 'Centro', 'Parte 2', 'Parte 1', 'Parte 3']);
    expect(ui.loading.hidden).toBe(true);
    expect(ui['reader-scroll'].hasAttribute('aria-busy')).toBe(false);
    expect([app.history.peek(-1)?.path, app.history.peek(-2)]).toEqual(['README.md', undefined]);
  });

  it('ends with exactly the page a whole render gives, images and a late definition included', async () => {
    const whole = await reader(new FakeRenderer() as unknown as PartsRenderer);
    await whole.app.navigate('longo.md');
    await settle();
    const blocks = (doc: Element) => documentBlocks(doc).map((block) => block.outerHTML);
    const expected = blocks(whole.ui.document);
    expect(expected).toHaveLength(9);
    const expectedOutline = outline();
    const expectedImages = whole.bridge.callsOf('readImage').map(([, path]) => path);
    expect(new Set(expectedImages)).toEqual(new Set(['imagens/logo.png', 'imagens/diagrama.png']));

    const { app, ui, bridge } = await reader();
    await app.navigate('longo.md');
    await settle();
    // The same blocks, each part's in a block of its own.
    expect(blocks(ui.document)).toEqual(expected);
    expect(ui.document.children.length).toBeGreaterThan(1);
    expect([...ui.document.children].every((part) => part.localName === 'velinor-part')).toBe(true);
    expect(outline()).toEqual(expectedOutline);
    // A part sent again reads its images again.
    expect(new Set(bridge.callsOf('readImage').map(([, path]) => path))).toEqual(new Set(expectedImages));
    expect(ui.document.querySelector('a')?.getAttribute('href')).toBe('guia.md');
  });

  it('goes to an anchor once its part is there, and says it is missing only at the end', async () => {
    const { app, renderer, scrolled } = await reader();
    renderer.held = true;
    const opened = app.navigate('longo.md', 'parte-3');
    await settle();
    renderer.step(2);
    await settle();
    expect(scrolled).toEqual([]);
    renderer.step(renderer.left + 1);
    await opened;
    expect(scrolled.map((element) => element.id)).toEqual(['doc-heading-parte-3']);

    const missing = app.navigate('longo.md', 'nenhum');
    await settle();
    renderer.step(renderer.left);
    await settle();
    expect(toast()).toBe(null);
    renderer.step();
    await missing;
    expect(toast()).toBe(ANCHOR_NOT_FOUND);
  });

  it('opens a folder on the beginning of its first document and lets the rest follow', async () => {
    const renderer = new PartsRenderer();
    renderer.held = true;
    const bridge = new FakeBridge({ 'README.md': LONG });
    bridge.startup = bridge.workspace(1);
    const { app, ui } = setupReader(bridge, undefined, renderer);
    const started = app.start();
    await settle();
    expect(bridge.callsOf('activateWorkspace')).toHaveLength(0);
    renderer.step();
    await settle();
    expect(bridge.callsOf('activateWorkspace')).toHaveLength(1);
    expect(headings()).toEqual(['doc-heading-parte-1']);
    expect(ui.loading.hidden).toBe(false);
    renderer.step(renderer.left + 1);
    await started;
    await settle();
    expect(headings()).toHaveLength(5);
    expect(ui.loading.hidden).toBe(true);
    expect(renderer.renders).toHaveLength(1);
  });

  it('drops the rest of a document when another is opened meanwhile', async () => {
    const { app, renderer } = await reader();
    renderer.held = true;
    const first = app.navigate('longo.md');
    await settle();
    renderer.step();
    renderer.held = false;
    expect(await app.navigate('guia.md')).toBe(true);
    expect(await first).toBe(false);
    await settle();
    expect(headings()).toEqual(['doc-heading-guia']);
    expect(outline()).toEqual(['Guia']);
  });
});

describe('a renderer that reads the documents it converts', () => {
  it('shows what it read without the page reading, and a read that fails leaves the page as it was', async () => {
    const renderer = new ReadingRenderer();
    const { app, ui, bridge } = await reader(renderer);
    // The renderer's reads go to a bridge of their own, so every read the page made shows here.
    const reads = new FakeBridge({ 'longo.md': LONG, 'guia.md': '# Guia\n' });
    renderer.reader = reads;
    const pageReads = bridge.callsOf('readDocument').length;
    expect(await app.navigate('longo.md')).toBe(true);
    await settle();
    expect(headings()).toHaveLength(5);
    expect(ui.source.textContent).toBe(LONG);
    expect(app.current?.revision).toBe((await reads.readDocument(1, 'longo.md')).revision);

    reads.hold('readDocument');
    const failed = app.navigate('guia.md');
    await settle();
    expect(ui.loading.hidden).toBe(false);
    reads.pending('readDocument')[0]!.reject('Não foi possível ler o documento.');
    expect(await failed).toBe(false);
    expect(toast()).toBe('Não foi possível ler o documento.');
    expect(app.current?.path).toBe('longo.md');
    expect(headings()).toHaveLength(5);
    expect(ui.loading.hidden).toBe(true);
    expect(bridge.callsOf('readDocument')).toHaveLength(pageReads);
  });
});

describe('going back to a document shown in parts', () => {
  it('moves the history as soon as its beginning is shown, so forward answers at once', async () => {
    const { app, ui, renderer } = await reader();
    await app.navigate('longo.md');
    await app.navigate('guia.md');
    renderer.held = true;
    ui.back.click();
    await settle();
    renderer.step();
    await settle();
    expect(headings()[0]).toBe('doc-heading-parte-1');
    expect(renderer.left).toBeGreaterThan(0);
    expect([ui.back.disabled, ui.forward.disabled]).toEqual([false, false]);
    renderer.held = false;
    ui.forward.click();
    await settle();
    expect(app.current?.path).toBe('guia.md');
  });
});

describe('parts arriving faster than they are shown', () => {
  it('are shown in order, in tasks that leave room for painting between them', async () => {
    // A clock of the test's own: each part takes 30 ms of it, whatever the machine's load.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    try {
      const shown: number[] = [];
      const queue = new PartQueue((index) => {
        clock += 30;
        shown.push(index);
      });
      for (let i = 0; i < 5; i++) queue.push(i, '');
      const afterFirstTask = new Promise<number>((resolve) => setTimeout(() => resolve(shown.length), 0));
      expect(shown).toEqual([]);
      // 30 ms each, over the budget of one task: one part per task.
      expect(await afterFirstTask).toBe(1);
      await queue.drained();
      expect(shown).toEqual([0, 1, 2, 3, 4]);
      await expect(queue.drained()).resolves.toBeUndefined();
    } finally {
      now.mockRestore();
    }
  });

  it('are prepared and placed in separate tasks when a step is long, and quick steps share a task', async () => {
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    try {
      const steps: string[] = [];
      const tasks: string[][] = [];
      let task: string[] = [];
      const queue = new PartQueue<string>({
        prepare: (index, html) => {
          clock += html === 'long' ? 30 : 1;
          task.push(`prepare ${index}`);
          return html;
        },
        place: (index, prepared) => {
          clock += 1;
          task.push(`place ${index}`);
          steps.push(`${index}:${prepared}`);
        },
      });
      const endTask = (): void => {
        if (task.length > 0) tasks.push(task);
        task = [];
        if (steps.length < 3) setTimeout(endTask, 0);
      };
      queue.push(0, 'long');
      queue.push(1, 'short');
      queue.push(2, 'short');
      setTimeout(endTask, 0);
      await queue.drained();
      endTask();
      expect(steps).toEqual(['0:long', '1:short', '2:short']);
      expect(tasks).toEqual([['prepare 0'], ['place 0', 'prepare 1', 'place 1', 'prepare 2', 'place 2']]);
    } finally {
      now.mockRestore();
    }
  });

  it('stop at a part that cannot be shown, and say why', async () => {
    const shown: number[] = [];
    const queue = new PartQueue((index) => {
      if (index === 1) throw new Error('falhou');
      shown.push(index);
    });
    for (let i = 0; i < 3; i++) queue.push(i, '');
    await expect(queue.drained()).rejects.toThrow('falhou');
    queue.push(3, '');
    await settle();
    expect(shown).toEqual([0]);
  });
});
