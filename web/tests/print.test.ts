// @vitest-environment jsdom
// Printing: the clean copy in print-root (no ids, sections expanded, images or their
// fallbacks), the test that drops a print no longer wanted, the render time-out, failures in
// the toast, and the guards of the print button and Ctrl+P, with a stand-in editor's draft.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Printer } from '../src/print/printer';
import { PRINT_RENDER_TIMEOUT_MS, PrintView } from '../src/print/print-view';
import { parseMarkdown } from '../src/render/convert';
import { BLOCK_AS_TEXT } from '../src/render/progressive';
import { sanitizeDocument } from '../src/sanitize';
import { FakeBridge, settle } from './support/fake-bridge';
import { FakeRenderer, PartsRenderer, setupReader } from './support/reader';
import { StubEditor } from './support/stub-editor';

const README = [
  '# Guia',
  '',
  'Texto com [link](#guia).',
  '',
  '![Logo](img/logo.png) ![Falta](img/nada.png) ![Texto](notas.txt) ![](#so-ancora)',
  '',
  '<details><summary>Resumo</summary>',
  '',
  'Conteúdo recolhido.',
  '',
  '</details>',
].join('\n');

class DraftEditor extends StubEditor {
  override dirty = true;
  override content = '# Rascunho\n\nNão salvo.';
}

async function reading(options: { loadConverter?: () => Promise<(markdown: string) => string> } = {}) {
  const bridge = new FakeBridge({ 'README.md': README, 'outro.md': '# Outro\n', 'img/logo.png': 'PNG', 'notas.txt': 'x' });
  bridge.startup = bridge.workspace(1);
  const printRenderer = new FakeRenderer();
  const editor = new DraftEditor();
  let view!: PrintView;
  let printer!: Printer;
  const reader = setupReader(bridge, (app) => {
    view = new PrintView({ bridge, renderer: printRenderer, ...options });
    printer = new Printer(app, view);
    return { printer, editor };
  });
  await reader.app.start();
  await settle();
  return { ...reader, bridge, printRenderer, editor, view, printer };
}

const printRoot = () => document.getElementById('print-root')!;

describe('the print copy', () => {
  afterEach(() => vi.useRealTimers());

  it('renders the document afresh without ids, with sections expanded and images loaded or replaced', async () => {
    const { app, bridge, ui, objectUrls, printer } = await reading();
    bridge.hold('printDocument');
    const readsBefore = bridge.callsOf('readImage').length;
    const printing = printer.run();
    await settle();
    expect(bridge.pending('printDocument')).toHaveLength(1);
    const root = printRoot();
    expect(root.getAttribute('aria-hidden')).toBe('true');
    expect([...root.children].map((e) => `${e.tagName}.${e.className}`)).toEqual(['ARTICLE.markdown-body']);
    expect(root.querySelector('h1')!.textContent).toBe('Guia');
    expect(root.querySelectorAll('[id]')).toHaveLength(0);
    expect(root.querySelector('details')!.open).toBe(true);
    expect(root.querySelector('img')!.src).toMatch(/^blob:/);
    expect(root.querySelector('img')!.getAttribute('loading')).toBe('eager');
    expect([...root.querySelectorAll('.image-fallback')].map((e) => [e.textContent, (e as HTMLElement).title])).toEqual([
      ['Imagem indisponível: Falta', 'img/nada.png'],
      ['Imagem indisponível: Texto', 'notas.txt'],
      ['Imagem indisponível', '#so-ancora'],
    ]);
    // An unsupported type is refused before anything is read.
    expect(bridge.callsOf('readImage').slice(readsBefore).map(([, path]) => path).sort()).toEqual(['img/logo.png', 'img/nada.png']);
    // The reading view keeps its anchors: the copy has no ids to compete with.
    expect(ui.document.querySelector('#doc-heading-guia')).not.toBeNull();
    expect([ui['print-document'].disabled, ui['print-document'].getAttribute('aria-busy'), app.printing]).toEqual([true, 'true', true]);

    bridge.pending('printDocument')[0]!.release();
    const url = root.querySelector('img')!.src;
    expect(objectUrls.has(url)).toBe(true);
    await printing;
    expect([ui['print-document'].disabled, ui['print-document'].getAttribute('aria-busy'), app.printing]).toEqual([false, 'false', false]);
    // The host answers once its dialog is over, printed or cancelled (a cancelled dialog fires
    // no "afterprint"): the copy and its images go with the answer.
    expect([root.children.length, objectUrls.has(url)]).toEqual([0, false]);
  });

  it('clears the copy when the printer is done with it before the host answers', async () => {
    const { bridge, objectUrls, printer } = await reading();
    bridge.hold('printDocument');
    const printing = printer.run();
    await settle();
    const url = printRoot().querySelector('img')!.src;
    window.dispatchEvent(new Event('afterprint'));
    expect([printRoot().children.length, objectUrls.has(url)]).toEqual([0, false]);
    bridge.pending('printDocument')[0]!.release();
    await printing;
  });

  it('prints the draft while editing, and drops the print silently when the draft changes meanwhile', async () => {
    const { app, bridge, editor, ui, printRenderer, printer } = await reading();
    app.editing = true;
    printRenderer.held = true;
    bridge.hold('printDocument');
    const first = printer.run();
    await settle();
    expect(printRenderer.renders.at(-1)).toBe(editor.content);
    printRenderer.finish();
    await settle();
    expect(printRoot().querySelector('h1')!.textContent).toBe('Rascunho');
    bridge.pending('printDocument')[0]!.release();
    await first;
    expect(bridge.callsOf('printDocument')).toHaveLength(1);

    const second = printer.run();
    await settle();
    editor.content += '!'; // one more character typed during the preparation
    printRenderer.finish();
    await second;
    expect(bridge.callsOf('printDocument')).toHaveLength(1);
    expect([printRoot().children.length, ui.toast.hidden]).toEqual([0, true]);
  });

  it.each([
    ['another document is opened', async (app: Awaited<ReturnType<typeof reading>>['app']) => void (await app.navigate('outro.md'))],
    ['edit mode begins', async (app: Awaited<ReturnType<typeof reading>>['app']) => void (app.editing = true)],
  ])('drops a print when %s while an image is read', async (_, change) => {
    const { app, bridge, ui, objectUrls, printer } = await reading();
    bridge.hold('readImage');
    const readingUrls = [...objectUrls.keys()];
    const printing = printer.run();
    await settle();
    expect(bridge.pending('readImage').length).toBeGreaterThan(0);
    await change(app);
    for (const call of bridge.pending('readImage')) call.release();
    await printing;
    await settle();
    expect(bridge.callsOf('printDocument')).toEqual([]);
    const printUrls = [...objectUrls.keys()].filter((url) => !readingUrls.includes(url));
    expect([printRoot().children.length, printUrls, ui.toast.hidden]).toEqual([0, [], true]);
  });

  it('prints once when asked twice, and not at all without a document or under a dialog', async () => {
    const { app, bridge, ui, printer } = await reading();
    bridge.hold('printDocument');
    const press = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true }));
    press();
    press();
    ui['print-document'].click();
    await settle();
    expect(bridge.pending('printDocument')).toHaveLength(1);
    bridge.pending('printDocument')[0]!.release();
    await settle();

    ui['unsaved-dialog'].setAttribute('open', '');
    await printer.run();
    ui['unsaved-dialog'].removeAttribute('open');
    app.current = null;
    await printer.run();
    expect(bridge.callsOf('printDocument')).toHaveLength(1);
  });

  it('shows a refused print in the toast and clears the copy', async () => {
    const { bridge, ui, printer } = await reading();
    bridge.hold('printDocument');
    const printing = printer.run();
    await settle();
    bridge.pending('printDocument')[0]!.reject('Não foi possível abrir o diálogo de impressão.');
    await printing;
    expect([ui.toast.hidden, ui['toast-text'].textContent]).toEqual([false, 'Não foi possível abrir o diálogo de impressão.']);
    expect(printRoot().children).toHaveLength(0);
  });

  it('reports a failed render, and converts on the page when the worker does not answer in time', async () => {
    const converted: string[] = [];
    const { bridge, ui, printRenderer, printer } = await reading({
      loadConverter: async () => (markdown) => {
        converted.push(markdown);
        return '<h1 id="x">Convertido aqui</h1>';
      },
    });
    printRenderer.held = true;
    const failing = printer.run();
    await settle();
    printRenderer.fail('Não foi possível formatar este documento.');
    await failing;
    expect(ui['toast-text'].textContent).toBe('Não foi possível formatar este documento.');
    expect([printRoot().children.length, bridge.callsOf('printDocument').length]).toEqual([0, 0]);

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    bridge.hold('printDocument');
    const late = printer.run();
    await vi.advanceTimersByTimeAsync(PRINT_RENDER_TIMEOUT_MS - 1);
    expect(converted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await settle();
    expect(converted).toEqual([README]);
    expect(printRoot().innerHTML).toBe('<article class="markdown-body"><h1>Convertido aqui</h1></article>');
    bridge.pending('printDocument')[0]!.release();
    await late;
    expect(bridge.callsOf('printDocument')).toHaveLength(1);
  });

  it('gives each image at most its decode time, then prints its fallback', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // jsdom offers no decode step; this one never ends.
    const prototype = HTMLImageElement.prototype as { decode?: () => Promise<void> };
    const original = Object.getOwnPropertyDescriptor(prototype, 'decode');
    prototype.decode = () => new Promise(() => {});
    try {
      const bridge = new FakeBridge({ 'img/logo.png': 'PNG' });
      bridge.hold('printDocument');
      const view = new PrintView({ bridge, renderer: new FakeRenderer() });
      const printing = view.print({ content: '![Logo](img/logo.png)', path: 'README.md', workspaceId: 1 }, () => true);
      await vi.advanceTimersByTimeAsync(5000);
      expect(view.root.querySelector('.image-fallback')?.textContent).toBe('Imagem indisponível: Logo');
      expect(bridge.pending('printDocument')).toHaveLength(1);
      bridge.pending('printDocument')[0]!.release();
      await printing;
    } finally {
      if (original === undefined) delete prototype.decode;
      else Object.defineProperty(prototype, 'decode', original);
    }
  });
});

describe('the print copy of a long document', () => {
  const LONG = [
    '# Manual',
    '',
    ...Array.from({ length: 30 }, (_, i) => `## Seção ${i}\n\nTexto ${i} com [referência][ref] e ![Logo](img/logo.png).\n`),
    '<details><summary>Mais</summary>',
    '',
    'Recolhido.',
    '',
    '</details>',
    '',
    `${'palavra '.repeat(4000)}${'x'.repeat(120_000)}`,
    '',
    '[ref]: https://exemplo.org/definida-no-fim',
  ].join('\n');

  function partsView(renderer: PartsRenderer) {
    const bridge = new FakeBridge({ 'img/logo.png': 'PNG' });
    bridge.hold('printDocument');
    return { bridge, view: new PrintView({ bridge, renderer }) };
  }

  it('is made part by part as the reading view would show it, with the same limit on blocks too large to lay out', async () => {
    const renderer = new PartsRenderer();
    const { bridge, view } = partsView(renderer);
    const job = { content: LONG, path: 'README.md', workspaceId: 1 };
    const printing = view.print(job, () => true);
    await vi.waitFor(() => expect(bridge.pending('printDocument')).toHaveLength(1));
    const article = view.root.querySelector('article.markdown-body')!;
    expect(view.root.children).toHaveLength(1);
    // The same text as the whole document converted at once, but the block too large to lay out.
    const words = (text: string) => text.replace(/\s+/g, ' ').trim();
    const whole = sanitizeDocument(parseMarkdown(LONG.replace(/palavra [\s\S]*x\n/, ''))).fragment.textContent!;
    expect(words(article.textContent!.replace(BLOCK_AS_TEXT, '').replace(/palavra [\s\S]*x/, ''))).toBe(words(whole));
    expect(article.querySelector('.block-as-text-notice')?.textContent).toBe(BLOCK_AS_TEXT);
    // A reference defined at the end: its parts were sent again and replaced in place, once.
    const links = [...article.querySelectorAll('a')];
    expect(links).toHaveLength(30);
    expect(links.every((a) => a.getAttribute('href') === 'https://exemplo.org/definida-no-fim')).toBe(true);
    expect([...article.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(Array.from({ length: 30 }, (_, i) => `Seção ${i}`));
    expect([article.querySelectorAll('[id]').length, article.querySelector('details')!.open]).toEqual([0, true]);
    expect([...article.querySelectorAll('img')].every((img) => img.src.startsWith('blob:'))).toBe(true);
    expect(bridge.callsOf('readImage')).toHaveLength(30);
    bridge.pending('printDocument')[0]!.release();
    await printing;
    expect(view.root.children).toHaveLength(0);
  });

  it('is dropped without a word, its render stopped, when the print stops being wanted between parts', async () => {
    const renderer = new PartsRenderer();
    renderer.held = true;
    const { bridge, view } = partsView(renderer);
    let wanted = true;
    const printing = view.print({ content: LONG, path: 'README.md', workspaceId: 1 }, () => wanted);
    renderer.step(2);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(renderer.left).toBeGreaterThan(0);
    wanted = false;
    renderer.step(1);
    await printing;
    expect([renderer.left, view.root.children.length, view.preparing]).toEqual([0, 0, false]);
    expect(bridge.callsOf('printDocument')).toHaveLength(0);
  });
});

