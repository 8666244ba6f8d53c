// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ANCHOR_NOT_FOUND,
  FIRST_ITEM_OPENED,
  NO_HEADINGS,
  ONLY_MARKDOWN,
  SELECTION_BUSY,
  TOAST_MS,
} from '../src/shell/reader-app';
import { NOT_WRITABLE } from '../src/shell/status';
import { FakeBridge, settle } from './support/fake-bridge';
import { sampleFiles, setupReader } from './support/reader';
import { StubEditor } from './support/stub-editor';

afterEach(() => {
  vi.useRealTimers();
});

/** A reader that started on README.md of workspace 1. */
async function readingReadme(files = sampleFiles()) {
  const bridge = new FakeBridge(files);
  bridge.startup = bridge.workspace(1);
  const reader = setupReader(bridge);
  await reader.app.start();
  await settle();
  return { bridge, ...reader };
}

const toast = () => (document.getElementById('toast')!.hidden ? null : document.getElementById('toast-text')!.textContent);
const heading = () => document.querySelector('#document h1')?.textContent ?? null;
const link = (text: string) => [...document.querySelectorAll<HTMLAnchorElement>('#document a')].find((a) => a.textContent === text)!;

describe('page start and activation', () => {
  it('shows the startup workspace with its first document, tree, status and controls', async () => {
    const { ui, app, bridge } = await readingReadme();
    expect(heading()).toBe('Início');
    expect(ui.welcome.hidden).toBe(true);
    expect(ui.document.hidden).toBe(false);
    expect(ui['workspace-name'].textContent).toBe('Pasta 1');
    expect(ui['workspace-name'].title).toBe('/docs/pasta-1');
    expect(ui['document-path'].textContent).toBe('README.md');
    expect(ui['status-text'].textContent).toMatch(/^README\.md • 0,1 KB • Leitura$/);
    expect(document.title).toBe('README.md — Velinor');
    expect(ui['reader-scroll'].hasAttribute('aria-busy')).toBe(false);
    expect(ui.loading.hidden).toBe(true);
    expect([ui.reload.disabled, ui['toggle-source'].disabled, ui['toggle-outline'].disabled, ui.back.disabled, ui.forward.disabled]).toEqual([
      false, false, false, true, true,
    ]);
    expect(document.querySelector('#file-tree button.selected')?.getAttribute('data-path')).toBe('README.md');
    // The initial document is shown from the workspace record: no read, one render.
    expect(bridge.callsOf('readDocument')).toEqual([]);
    expect(bridge.callsOf('activateWorkspace')).toEqual([[1]]);
    expect(app.history.canBack).toBe(false);
  });

  it.each([
    ['a first document', (b: FakeBridge) => { b.startup = b.workspace(1); }, 0, 1],
    ['no first document', (b: FakeBridge) => { b.startup = b.workspace(1, null); }, 1, 0],
    ['no start-up folder', () => {}, 1, 0],
    ['a failed start-up', (b: FakeBridge) => { b.hold('startupWorkspace'); }, 1, 0],
  ])('starts the renderer ahead of the start-up document and releases it with %s', async (_name, arrange, discarded, rendering) => {
    const bridge = new FakeBridge(sampleFiles());
    arrange(bridge);
    const { app, renderer } = setupReader(bridge);
    const renders: number[] = [];
    const started = app.start(() => renders.push(renderer.renders.length));
    expect(renderer.prepared).toBe(1);
    bridge.pending('startupWorkspace')[0]?.reject('Não foi possível abrir a pasta.');
    await started;
    await settle();
    expect(renderer.discarded).toBe(discarded);
    // Told once, with the document already handed to the renderer when there is one.
    expect(renders).toEqual([rendering]);
  });

  it('opens a workspace without a first document on the folder welcome', async () => {
    const bridge = new FakeBridge(sampleFiles());
    bridge.nextWorkspace = bridge.workspace(2, null, 'Alguns arquivos foram ignorados.');
    const { ui } = setupReader(bridge);
    ui['open-folder'].click();
    await settle();
    expect(bridge.callsOf('chooseWorkspace')).toEqual([['folder']]);
    expect(ui.welcome.hidden).toBe(false);
    expect(ui.welcome.querySelector('h1')!.innerHTML).toBe('Sua documentação,<br>ao seu alcance.');
    expect(ui.welcome.querySelector('p')!.textContent).toBe('Escolha um arquivo na lista ao lado para começar a leitura.');
    expect(ui['document-path'].textContent).toBe('Selecione um documento');
    expect(ui['status-text'].textContent).toBe('Pasta aberta • Selecione um documento');
    expect(ui.reload.disabled).toBe(false);
    expect(ui['toggle-source'].disabled).toBe(true);
    expect(toast()).toBe('Alguns arquivos foram ignorados.');
  });

  it('shows the workspace warning only once its tree root is listed', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('listDirectory');
    bridge.nextWorkspace = bridge.workspace(2, 'README.md', 'Alguns arquivos foram ignorados.');
    const { app } = setupReader(bridge);
    const choosing = app.choose('folder');
    await settle();
    expect(heading()).toBe('Início');
    expect(toast()).toBeNull();
    bridge.pending('listDirectory')[0]!.release();
    await choosing;
    expect(toast()).toBe('Alguns arquivos foram ignorados.');
  });

  it('lets a selection made while the startup workspace opens win, silencing the startup', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('startupWorkspace');
    bridge.nextWorkspace = bridge.workspace(2, 'outro.md');
    const { app, ui } = setupReader(bridge);
    const started = app.start();
    await app.choose('folder');
    bridge.pending('startupWorkspace')[0]!.resolve(bridge.workspace(1));
    await started;
    await settle();
    expect(heading()).toBe('Outro');
    expect(ui['workspace-name'].textContent).toBe('Pasta 2');
    expect(bridge.callsOf('activateWorkspace')).toEqual([[2]]);

    const again = setupReader(bridge.hold('startupWorkspace'));
    const failing = again.app.start();
    await again.app.choose('folder');
    bridge.pending('startupWorkspace')[0]!.reject('Não foi possível abrir a pasta.');
    await failing;
    expect(toast()).toBeNull();
  });

  it('lets the later of two activations win; the earlier never commits nor reports', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('activateWorkspace');
    const { app, ui } = setupReader(bridge);
    bridge.nextWorkspace = bridge.workspace(1, 'README.md');
    const first = app.choose('folder');
    await settle();
    expect(app.activating).not.toBeNull();
    expect(ui.reload.disabled).toBe(true);
    bridge.nextWorkspace = bridge.workspace(2, 'outro.md');
    const second = app.choose('folder');
    await settle();
    const [older, newer] = bridge.pending('activateWorkspace');
    newer!.release();
    await second;
    older!.reject('A pasta não está mais disponível.');
    await first;
    await settle();
    expect(heading()).toBe('Outro');
    expect(ui['workspace-name'].textContent).toBe('Pasta 2');
    expect(toast()).toBeNull();
    expect(app.activating).toBeNull();
  });

  it('drops the tree, document and warning of an activation overtaken after its commit', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('listDirectory');
    const { app, ui } = setupReader(bridge);
    bridge.nextWorkspace = bridge.workspace(1, 'README.md', 'aviso da primeira');
    const first = app.choose('folder');
    await settle();
    bridge.nextWorkspace = bridge.workspace(2, 'outro.md');
    const second = app.choose('folder');
    await settle();
    for (const call of bridge.pending('listDirectory')) call.release();
    await Promise.all([first, second]);
    await settle();
    expect(ui['workspace-name'].textContent).toBe('Pasta 2');
    expect(heading()).toBe('Outro');
    expect(toast()).toBeNull();
  });

  it('keeps the previous workspace and document when an activation fails, and says why', async () => {
    const { app, ui, bridge, renderer } = await readingReadme();
    bridge.nextWorkspace = bridge.workspace(2, 'outro.md');
    renderer.held = true;
    const choosing = app.choose('folder');
    await settle();
    expect(ui.loading.hidden).toBe(false);
    renderer.fail('Não foi possível formatar este documento.');
    await choosing;
    expect(toast()).toBe('Não foi possível formatar este documento.');
    expect(heading()).toBe('Início');
    expect(ui['workspace-name'].textContent).toBe('Pasta 1');
    expect(ui.loading.hidden).toBe(true);
    expect(bridge.callsOf('activateWorkspace')).toEqual([[1]]);
    expect(app.activating).toBeNull();
    expect(ui.reload.disabled).toBe(false);
  });
});

describe('selecting a workspace', () => {
  it('answers a second choice during a selection and disables the open buttons meanwhile', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('chooseWorkspace');
    const { app, ui } = setupReader(bridge);
    const choosing = app.choose('folder');
    await settle();
    const buttons = [ui['open-file'], ui['open-folder'], ui['welcome-file'], ui['welcome-folder']];
    expect(buttons.map((b) => [b.disabled, b.getAttribute('aria-busy')])).toEqual(Array(4).fill([true, 'true']));
    await app.choose('file');
    expect(toast()).toBe(SELECTION_BUSY);
    expect(bridge.callsOf('chooseWorkspace')).toEqual([['folder']]);
    bridge.pending('chooseWorkspace')[0]!.resolve(null); // cancelled dialog
    await choosing;
    expect(buttons.map((b) => [b.disabled, b.getAttribute('aria-busy')])).toEqual(Array(4).fill([false, 'false']));
    expect(ui['workspace-name'].textContent).toBe('Minha documentação');
    expect(bridge.callsOf('activateWorkspace')).toEqual([]);
  });

  it('opens only the first dropped path and then explains it; an empty drop only hides the overlay', async () => {
    const bridge = new FakeBridge(sampleFiles());
    bridge.nextWorkspace = bridge.workspace(4);
    const { app, ui } = setupReader(bridge);
    app.setDropVisible(true);
    await app.drop([]);
    expect(ui['drop-overlay'].hidden).toBe(true);
    expect(bridge.calls).toEqual([]);
    app.setDropVisible(true);
    await app.drop(['/a', '/b', '/c']);
    expect(ui['drop-overlay'].hidden).toBe(true);
    expect(bridge.callsOf('openDroppedPath')).toEqual([['/a']]);
    expect(heading()).toBe('Início');
    expect(toast()).toBe(FIRST_ITEM_OPENED);
  });

  it('shows the failure of the source and leaves everything as it was', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('openDroppedPath');
    const { app, ui } = setupReader(bridge);
    const dropping = app.drop(['/sem-permissao']);
    bridge.pending('openDroppedPath')[0]!.reject('Sem permissão para abrir a pasta.');
    await dropping;
    expect(toast()).toBe('Sem permissão para abrir a pasta.');
    expect(ui.welcome.querySelector('h1')!.innerHTML).toBe('Uma boa leitura<br>começa por aqui.');
    expect(ui['workspace-name'].textContent).toBe('Minha documentação');
    expect(app.selecting).toBe(false);
  });
});

describe('loading documents', () => {
  it('shows only the newer of two overlapping loads, whatever order the answers come in', async () => {
    const { app, bridge, ui } = await readingReadme();
    bridge.hold('readDocument');
    const a = app.navigate('guias/Primeiros passos.MD');
    const b = app.navigate('outro.md');
    await settle();
    expect(ui.loading.hidden).toBe(false);
    expect(heading()).toBe('Início'); // the document on screen stays while loading
    const [older, newer] = bridge.pending('readDocument');
    newer!.release();
    expect(await b).toBe(true);
    older!.release();
    expect(await a).toBe(false);
    await settle();
    expect(heading()).toBe('Outro');
    expect(ui['document-path'].textContent).toBe('outro.md');
    expect(ui.loading.hidden).toBe(true);
    // README, then outro: the overtaken load made no entry.
    expect(app.history.peek(-1)).toMatchObject({ path: 'README.md', anchor: '' });
    expect(app.history.peek(-2)).toBeUndefined();
  });

  it('keeps the cancellation of an overtaken render out of the toast', async () => {
    const { app, renderer } = await readingReadme();
    renderer.held = true;
    const a = app.navigate('guias/Primeiros passos.MD');
    await settle();
    const b = app.navigate('outro.md');
    await settle();
    renderer.finish();
    expect([await a, await b]).toEqual([false, true]);
    expect(heading()).toBe('Outro');
    expect(toast()).toBeNull();
  });

  it('never shows a load overtaken by an activation, nor its failure', async () => {
    const { app, bridge } = await readingReadme();
    bridge.hold('readDocument');
    const loading = app.navigate('outro.md');
    await settle();
    bridge.nextWorkspace = bridge.workspace(2, 'guias/Primeiros passos.MD');
    await app.choose('folder');
    bridge.pending('readDocument')[0]!.reject('O arquivo não foi encontrado.');
    expect(await loading).toBe(false);
    expect(heading()).toBe('Primeiros passos');
    expect(toast()).toBeNull();
  });

  it('refuses document loads, history moves and reloads while an activation is in flight', async () => {
    const { app, bridge, ui } = await readingReadme();
    bridge.hold('activateWorkspace');
    bridge.nextWorkspace = bridge.workspace(2, null);
    const choosing = app.choose('folder');
    await settle();
    expect(await app.navigate('outro.md')).toBe(false);
    ui['file-tree'].querySelector<HTMLButtonElement>('button[data-path="outro.md"]')!.click();
    await app.reload();
    await settle();
    expect(bridge.callsOf('readDocument')).toEqual([]);
    expect(bridge.callsOf('listDirectory')).toHaveLength(1);
    expect(['back', 'forward', 'reload', 'find', 'toggle-source', 'toggle-outline', 'print-document', 'edit-document'].every(
      (id) => (document.getElementById(id) as HTMLButtonElement).disabled,
    )).toBe(true);
    bridge.pending('activateWorkspace')[0]!.release();
    await choosing;
  });

  it('keeps the document, history and outline when a read fails, and shows the native text', async () => {
    const { app, ui } = await readingReadme();
    ui['toggle-outline'].click();
    expect(await app.navigate('sumiu.md')).toBe(false);
    expect(toast()).toBe('O arquivo não foi encontrado.');
    expect(heading()).toBe('Início');
    expect(ui['document-path'].textContent).toBe('README.md');
    expect(ui.outline.hidden).toBe(false);
    expect(app.history.canBack).toBe(false);
  });

  it('reloads the open document from disk in place, in the same view, without a history entry', async () => {
    const { app, ui, bridge } = await readingReadme();
    ui['toggle-outline'].click();
    ui['toggle-source'].click();
    ui['reader-scroll'].scrollTop = 120;
    expect(ui.source.hidden).toBe(false);
    bridge.files.set('README.md', '# Mudou no disco\n');
    ui.reload.click();
    await settle();
    expect(ui.source.textContent).toBe('# Mudou no disco\n');
    expect([ui.document.hidden, ui.source.hidden, ui.outline.hidden]).toEqual([true, false, false]);
    expect(ui['reader-scroll'].scrollTop).toBe(120);
    ui['toggle-source'].click();
    expect(heading()).toBe('Mudou no disco');
    expect(app.history.canBack).toBe(false);
    expect(bridge.callsOf('listDirectory')).toHaveLength(2);
    expect(document.querySelector('#file-tree button.selected')?.getAttribute('data-path')).toBe('README.md');
  });

  it('reads the open document again when its tree entry is clicked, from the top, with no second entry', async () => {
    const { app, ui, bridge } = await readingReadme();
    ui['reader-scroll'].scrollTop = 500;
    bridge.files.set('README.md', '# Nova versão\n');
    ui['file-tree'].querySelector<HTMLButtonElement>('button[data-path="README.md"]')!.click();
    await settle();
    expect(heading()).toBe('Nova versão');
    expect(ui['reader-scroll'].scrollTop).toBe(0);
    expect(bridge.callsOf('readDocument')).toEqual([[1, 'README.md']]);
    expect(app.history.canBack).toBe(false);
  });

  it('says "somente leitura" only of a file that cannot be written, and then keeps "Editar" off with the reason', async () => {
    const bridge = new FakeBridge(sampleFiles());
    bridge.startup = bridge.workspace(1);
    const { app, ui } = setupReader(bridge, () => ({ editor: new StubEditor() }));
    await app.start();
    await settle();
    const path = 'outro.md';
    const edit = ui['edit-document'];
    expect([edit.disabled, edit.hasAttribute('title')]).toEqual([false, false]);
    expect(ui.sidebar.querySelector('.sidebar-bottom > span:last-of-type')!.textContent).toBe('Leitura');

    bridge.readOnly.add(path);
    ui['file-tree'].querySelector<HTMLButtonElement>(`button[data-path="${path}"]`)!.click();
    await settle();
    expect(ui['status-text'].textContent).toMatch(/ KB • Leitura • somente leitura$/);
    expect(edit.disabled).toBe(true);
    expect(edit.title).toBe(NOT_WRITABLE);
    edit.click();
    await settle();
    expect(app.editing).toBe(false);

    // Made writable meanwhile: the next read says so.
    bridge.readOnly.delete(path);
    ui.reload.click();
    await settle();
    expect(ui['status-text'].textContent).toMatch(/ KB • Leitura$/);
    expect([edit.disabled, edit.hasAttribute('title')]).toEqual([false, false]);
  });

  it('switches to the raw Markdown and back', async () => {
    const { ui } = await readingReadme();
    ui['toggle-source'].click();
    expect([ui.document.hidden, ui.source.hidden, ui.source.textContent]).toEqual([true, false, sampleFiles()['README.md']]);
    expect([ui['toggle-source'].getAttribute('aria-pressed'), ui['toggle-source'].title]).toEqual(['true', 'Voltar ao documento formatado']);
    ui['toggle-source'].click();
    expect([ui.document.hidden, ui.source.hidden, ui['toggle-source'].title]).toEqual([false, true, 'Ver Markdown original']);
  });
});

describe('outline', () => {
  it('lists the headings indented by level and follows them like links', async () => {
    const { app, ui, scrolled } = await readingReadme();
    await app.navigate('outro.md');
    const buttons = [...ui['outline-links'].querySelectorAll('button')];
    expect(buttons.map((b) => [b.textContent, b.style.paddingLeft])).toEqual([['Outro', '12px'], ['Seção três', '36px']]);
    ui['toggle-source'].click();
    buttons[1]!.click();
    await settle();
    expect(ui.source.hidden).toBe(true);
    expect(scrolled.at(-1)?.id).toBe('doc-heading-seção-três');
    expect(app.history.canBack).toBe(true);
  });

  it('says so for a document without headings, and opens and closes with its buttons', async () => {
    const files = { ...sampleFiles(), 'README.md': 'Só texto.' };
    const { ui } = await readingReadme(files);
    expect(ui['outline-links'].textContent).toBe(NO_HEADINGS);
    ui['toggle-outline'].click();
    expect([ui.outline.hidden, ui.layout.classList.contains('with-outline'), ui['toggle-outline'].getAttribute('aria-expanded')]).toEqual([false, true, 'true']);
    ui['outline-close'].click();
    expect([ui.outline.hidden, ui.layout.classList.contains('with-outline'), ui['toggle-outline'].getAttribute('aria-expanded')]).toEqual([true, false, 'false']);
  });
});

describe('links and history', () => {
  it('follows a link to another document at its anchor, and comes back', async () => {
    const { app, ui, scrolled } = await readingReadme();
    link('o guia').click();
    await settle();
    expect(heading()).toBe('Primeiros passos');
    expect(scrolled.at(-1)?.id).toBe('doc-heading-configuração');
    expect(document.activeElement?.id).toBe('doc-heading-configuração');
    expect(ui.back.disabled).toBe(false);
    ui.back.click();
    await settle();
    expect(heading()).toBe('Início');
    expect([ui.back.disabled, ui.forward.disabled]).toEqual([true, false]);
    ui.forward.click();
    await settle();
    expect(heading()).toBe('Primeiros passos');
    expect(app.history.canForward).toBe(false);
  });

  it('refuses links to files that are not .md, and opens the web in the browser', async () => {
    const files = { ...sampleFiles(), 'README.md': '[n](notas.markdown) [p](guias) [w](<https://exemplo.org/a b>) [c](https://u:p@exemplo.org/)' };
    const { bridge } = await readingReadme(files);
    link('n').click();
    await settle();
    expect(toast()).toBe(ONLY_MARKDOWN);
    link('p').click();
    await settle();
    expect(toast()).toBe(ONLY_MARKDOWN);
    link('w').click();
    await settle();
    expect(bridge.callsOf('openExternal')).toEqual([['https://exemplo.org/a%20b']]);
    link('c').click();
    await settle();
    expect(toast()).toBe('Links com credenciais não são permitidos.');
    expect(bridge.callsOf('readDocument')).toEqual([]);
  });

  it('scrolls within the document for its own anchors, records each place once', async () => {
    const files = {
      ...sampleFiles(),
      'README.md': '# A\n\n[x](#x) [self](README.md#x) [C](#Configuração) [top](#)\n\n<details><summary>mais</summary>\n\n## X\n\n</details>\n',
    };
    const { app, scrolled, ui } = await readingReadme(files);
    link('x').click();
    link('self').click();
    await settle();
    expect(scrolled.map((e) => e.id)).toEqual(['doc-heading-x', 'doc-heading-x']);
    expect(ui.document.querySelector('details')!.open).toBe(true);
    expect(app.history.move(-1)).toMatchObject({ path: 'README.md', anchor: '' });
    app.history.move(1);
    link('C').click();
    await settle();
    expect(toast()).toBe(ANCHOR_NOT_FOUND); // anchors compare with their letter case
  });

  it('prevents every navigation of the page itself, and middle clicks', async () => {
    const files = { ...sampleFiles(), 'README.md': '<a>sem destino</a> [web](https://exemplo.org/)' };
    const { bridge } = await readingReadme(files);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link('sem destino').dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    const middle = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 });
    link('web').dispatchEvent(middle);
    expect(middle.defaultPrevented).toBe(true);
    await settle();
    expect(bridge.callsOf('openExternal')).toEqual([]);
    expect(toast()).toBeNull();
  });

  it('drops the forward entries after going back and following a new link', async () => {
    const { app, ui } = await readingReadme();
    await app.navigate('outro.md');
    await app.moveHistory(-1);
    link('o guia').click();
    await settle();
    expect(ui.forward.disabled).toBe(true);
    await app.moveHistory(-1);
    await app.moveHistory(1);
    expect(heading()).toBe('Primeiros passos');
  });

  it('stays at the same place in the history when the document went away', async () => {
    const { app, ui, bridge } = await readingReadme();
    await app.navigate('outro.md');
    bridge.files.delete('README.md');
    ui.back.click();
    await settle();
    expect(toast()).toBe('O arquivo não foi encontrado.');
    expect(heading()).toBe('Outro');
    expect(ui.back.disabled).toBe(false);
    expect(app.history.peek(0)).toMatchObject({ path: 'outro.md', anchor: '' });
  });

  it('moves between anchors of the same document without reading it again, back to where the reader was', async () => {
    const files = { ...sampleFiles(), 'README.md': '# A\n\n[b](#b)\n\n## B\n' };
    const { app, bridge, ui, scrolled } = await readingReadme(files);
    ui['reader-scroll'].scrollTop = 40;
    link('b').click();
    await settle();
    ui['reader-scroll'].scrollTop = 300;
    await app.moveHistory(-1);
    expect(ui['reader-scroll'].scrollTop).toBe(40);
    // Forward returns to where the reader had scrolled, not to the heading the link named.
    await app.moveHistory(1);
    expect(ui['reader-scroll'].scrollTop).toBe(300);
    expect(scrolled.map((e) => e.id)).toEqual(['doc-heading-b']);
    expect(bridge.callsOf('readDocument')).toEqual([]);
  });
});

describe('images', () => {
  it('loads workspace images through the bridge and turns the others into their fallback', async () => {
    const files = {
      ...sampleFiles(),
      'README.md': [
        '![Logo](imagens/logo.PNG)',
        '![](scan.tif)',
        '![Dados](data:image/png;base64,AAAA)',
        '![Fora](../../fora.png)',
        '![Ausente](sumiu.png)',
        '![Web](https://exemplo.org/i.png)',
        '![Âncora](#x)',
      ].join('\n\n'),
      'imagens/logo.PNG': 'PNG',
      'scan.tif': 'TIF',
    };
    const { ui, objectUrls, bridge } = await readingReadme(files);
    const images = [...ui.document.querySelectorAll('img')];
    expect(images.map((i) => i.getAttribute('src'))).toEqual(['blob:velinor/1', 'https://exemplo.org/i.png']);
    expect(objectUrls.get('blob:velinor/1')?.type).toBe('image/png');
    const fallbacks = [...ui.document.querySelectorAll<HTMLElement>('span.image-fallback')];
    expect(fallbacks.map((f) => [f.textContent, f.title])).toEqual([
      ['Imagem indisponível', 'scan.tif'],
      ['Imagem indisponível: Dados', 'data:image/png;base64,AAAA'],
      ['Imagem indisponível: Fora', '../../fora.png'],
      ['Imagem indisponível: Ausente', 'sumiu.png'],
      ['Imagem indisponível: Âncora', '#x'],
    ]);
    expect(bridge.callsOf('readImage')).toEqual([[1, 'imagens/logo.PNG'], [1, 'scan.tif'], [1, 'sumiu.png']]);
    expect(toast()).toBeNull();
  });

  it('reads at most four images at a time, and a replaced document makes no more URLs', async () => {
    const names = Array.from({ length: 7 }, (_, i) => `i${i}.png`);
    const files: Record<string, string> = { ...sampleFiles(), 'README.md': names.map((n) => `![${n}](${n})`).join('\n\n') };
    for (const name of names) files[name] = 'PNG';
    const bridge = new FakeBridge(files).hold('readImage');
    bridge.startup = bridge.workspace(1);
    const { app, objectUrls } = setupReader(bridge);
    await app.start();
    await settle();
    expect(bridge.pending('readImage').map((c) => c.args[1])).toEqual(names.slice(0, 4));
    bridge.pending('readImage')[0]!.release();
    await settle();
    expect(bridge.pending('readImage').map((c) => c.args[1])).toEqual(names.slice(1, 5));
    expect(objectUrls.size).toBe(1);
    await app.navigate('outro.md');
    expect(objectUrls.size).toBe(0); // revoked when the document left
    for (const call of bridge.pending('readImage')) call.release();
    await settle();
    expect(objectUrls.size).toBe(0);
    expect(bridge.callsOf('readImage')).toHaveLength(5);
  });
});

describe('toast', () => {
  it('hides 10 seconds after the last message, restarting for each new one', async () => {
    const { app, ui } = await readingReadme();
    vi.useFakeTimers();
    app.notify('primeira');
    vi.advanceTimersByTime(TOAST_MS - 1000);
    app.notify({ code: 'io', message: 'segunda' });
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(toast()).toBe('segunda');
    vi.advanceTimersByTime(1);
    expect(toast()).toBeNull();
    app.notify(undefined);
    expect(toast()).toBe('Não foi possível concluir a operação.');
    ui['toast-close'].click();
    expect(toast()).toBeNull();
    app.notify('de novo');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(toast()).toBeNull();
  });
});

describe('keyboard and closing', () => {
  it('runs the shortcuts, and only swallows them while a confirmation dialog is open', async () => {
    const { bridge, ui } = await readingReadme();
    bridge.hold('chooseWorkspace');
    const key = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(key({ key: 'O', ctrlKey: true, shiftKey: true })).toBe(true);
    await settle();
    expect(bridge.callsOf('chooseWorkspace')).toEqual([['folder']]);
    bridge.pending('chooseWorkspace')[0]!.resolve(null);
    await settle();
    ui['unsaved-dialog'].showModal();
    expect(key({ key: 'F5' })).toBe(true);
    expect(key({ key: 'o', ctrlKey: true })).toBe(true);
    expect(key({ key: 'ArrowLeft', altKey: true })).toBe(true);
    await settle();
    expect(bridge.callsOf('chooseWorkspace')).toHaveLength(1);
    expect(bridge.callsOf('listDirectory')).toHaveLength(1);
    expect(key({ key: 's', ctrlKey: true })).toBe(true); // never the browser's own save
  });

  it('runs a key and its button through the same command, which asks whether it may run now', async () => {
    const bridge = new FakeBridge(sampleFiles()).hold('chooseWorkspace');
    const { app, ui } = setupReader(bridge);
    const key = (init: KeyboardEventInit) => document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    // No folder yet: reload may not run, and its button says so.
    key({ key: 'F5' });
    await settle();
    expect(bridge.callsOf('listDirectory')).toEqual([]);
    // While a choice is open, the open commands are refused with the same words by key and button.
    key({ key: 'o', ctrlKey: true });
    await settle();
    app.hideToast();
    ui['open-file'].disabled = false; // a click reaches the command even if the button were left enabled
    ui['open-file'].click();
    expect(toast()).toBe(SELECTION_BUSY);
    app.hideToast();
    key({ key: 'o', ctrlKey: true, shiftKey: true });
    expect(toast()).toBe(SELECTION_BUSY);
    expect(bridge.callsOf('chooseWorkspace')).toEqual([['file']]);
    bridge.pending('chooseWorkspace')[0]!.resolve(null);
    await settle();
    expect([ui['open-file'].disabled, ui.reload.disabled]).toEqual([false, true]);
  });

  it('closes the window through the host, reports a failure, and ignores a close during a selection', async () => {
    const { app, bridge } = await readingReadme();
    await app.requestClose();
    expect(bridge.callsOf('closeWindow')).toHaveLength(1);
    bridge.hold('closeWindow', 'chooseWorkspace');
    const closing = app.requestClose();
    bridge.pending('closeWindow')[0]!.reject('Não foi possível fechar a janela.');
    await closing;
    expect(toast()).toBe('Não foi possível fechar a janela.');
    void app.choose('folder');
    await settle();
    await app.requestClose();
    expect(bridge.callsOf('closeWindow')).toHaveLength(2);
  });
});
