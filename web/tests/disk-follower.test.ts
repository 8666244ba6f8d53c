// @vitest-environment jsdom
// Changes made on disk: the tree follows in place, the document on screen reloads silently
// while read and is only flagged while edited, a removal is said once, and the checks never
// pile up. The scroll position kept on the same block is checked in the real program.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocumentPayload } from '../src/bridge/types';
import { DocumentEditor } from '../src/editor/document-editor';
import { ExplorerTree } from '../src/tree/explorer-tree';
import {
  CHANGED_ON_DISK,
  DiskFollower,
  POLL_MS,
  REMOVED_FROM_DISK,
  parseWorkspaceChange,
  touches,
  type FollowedShell,
} from '../src/watch/disk-follower';
import { FakeBridge, payload, settle } from './support/fake-bridge';
import { FakeRenderer, ReadingRenderer, setupReader } from './support/reader';

afterEach(() => {
  vi.useRealTimers();
});

/** A bridge whose revisions follow the content, and whose saves refuse a stale revision. */
class DiskBridge extends FakeBridge {
  override record(path: string): DocumentPayload {
    const content = this.files.get(path);
    if (content === undefined) throw 'O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.';
    return payload(path, content, `r:${content}`);
  }
  override saveDocument(workspaceId: number, path: string, content: string, expectedRevision: string) {
    if (this.files.get(path) !== undefined && `r:${this.files.get(path)}` !== expectedRevision) {
      this.calls.push({ op: 'saveDocument', args: [workspaceId, path, content, expectedRevision] });
      return Promise.reject({
        code: 'conflict' as const,
        message: 'O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas alterações no editor.',
      });
    }
    this.files.set(path, content);
    return Promise.resolve(payload(path, content, `r:${content}`));
  }
}

const change = (paths: string[], extra: Partial<{ rescan: boolean; complete: boolean; warning: string | null; workspaceId: number }> = {}) => ({
  workspaceId: 1,
  paths,
  rescan: false,
  complete: true,
  warning: null,
  ...extra,
});

const README = '# Início\n\n<details><summary>Mais</summary>\n\nDentro.\n\n</details>\n\nTexto.\n';

async function reading(files: Record<string, string> = { 'README.md': README, 'guias/a.md': '# A\n' }, withEditor = false) {
  const bridge = new DiskBridge(files);
  bridge.startup = bridge.workspace(1);
  let editor: DocumentEditor | undefined;
  const reader = setupReader(
    bridge,
    withEditor
      ? (app) => {
          editor = new DocumentEditor({ bridge, callbacks: app.editorCallbacks(), renderer: new FakeRenderer() });
          return { editor };
        }
      : undefined,
  );
  await reader.app.start();
  await settle();
  return { bridge, editor, ...reader };
}

const toast = () => (document.getElementById('toast')!.hidden ? null : document.getElementById('toast-text')!.textContent);
const heading = () => document.querySelector('#document h1')?.textContent ?? null;

describe('the event as sent', () => {
  it('is read strictly and a change concerns the document itself or a folder above it', () => {
    expect(parseWorkspaceChange(null)).toBeNull();
    expect(parseWorkspaceChange({ workspaceId: '1', paths: [] })).toBeNull();
    expect(parseWorkspaceChange({ workspaceId: 2, paths: ['a.md', 3], rescan: true, complete: false, warning: 'x' })).toEqual({
      workspaceId: 2,
      paths: ['a.md'],
      rescan: true,
      complete: false,
      warning: 'x',
    });
    const cases: Array<[string, string, boolean]> = [
      ['guias/a.md', 'guias/a.md', true],
      ['guias', 'guias/a.md', true],
      ['gui', 'guias/a.md', false],
      ['guias/a.md.bak', 'guias/a.md', false],
      ['guias/a.md', 'guias', false],
    ];
    for (const [changed, path, expected] of cases) expect(touches(changed, path), `${changed} vs ${path}`).toBe(expected);
  });
});

describe('the document on screen', () => {
  it('reloads silently when another program rewrote it, keeping the open details and the history', async () => {
    const { bridge, app, renderer } = await reading();
    const details = document.querySelector<HTMLDetailsElement>('#document details')!;
    details.open = true;
    const history = app.history.canBack;
    bridge.files.set('README.md', README.replace('# Início', '# Início revisto'));
    await app.diskChanged(change(['README.md']));
    await settle();
    expect(heading()).toBe('Início revisto');
    expect(document.querySelector<HTMLDetailsElement>('#document details')!.open).toBe(true);
    expect(app.current?.revision).toBe(`r:${bridge.files.get('README.md')}`);
    expect([toast(), app.history.canBack]).toEqual([null, history]);
    expect(document.getElementById('source')!.textContent).toContain('Início revisto');

    // The same bytes again (a touch, or our own save) cost a read and nothing more.
    const renders = renderer.renders.length;
    await app.diskChanged(change(['README.md']));
    await settle();
    expect(renderer.renders.length).toBe(renders);
  });

  it('ignores changes elsewhere, and events of another workspace entirely', async () => {
    const { bridge, app } = await reading();
    bridge.files.set('README.md', '# Mudou\n');
    await app.diskChanged(change(['guias/a.md', 'READMEX.md']));
    await app.diskChanged(change(['README.md'], { workspaceId: 7 }));
    await app.diskChanged('lixo');
    await settle();
    expect(bridge.callsOf('readDocument')).toEqual([]);
    expect(heading()).toBe('Início');
    // A folder above the document counts, as does a request to look at everything.
    await app.diskChanged(change([], { rescan: true }));
    await settle();
    expect(heading()).toBe('Mudou');
  });

  it('keeps what is on screen and says once that the document was removed', async () => {
    const { bridge, app } = await reading();
    bridge.files.delete('README.md');
    await app.diskChanged(change(['README.md']));
    await settle();
    expect([toast(), heading()]).toEqual([REMOVED_FROM_DISK, 'Início']);
    app.hideToast();
    await app.diskChanged(change(['README.md']));
    await settle();
    expect(toast()).toBeNull();
  });

  it('when the whole folder goes, says that rather than the removal of the document', async () => {
    const { bridge, app } = await reading();
    bridge.files.clear();
    // Fake timers, so the periodic check that follows ends with the test.
    vi.useFakeTimers();
    const warning = 'A pasta aberta foi removida ou movida. As mudanças no disco não são mais acompanhadas.';
    await app.diskChanged(change([], { rescan: true, complete: false, warning }));
    await vi.advanceTimersByTimeAsync(10);
    expect([toast(), heading()]).toEqual([warning, 'Início']);
  });

  it('while it is edited, flags the change and never touches the draft; saving then meets the conflict', async () => {
    const { bridge, app, editor } = await reading(undefined, true);
    app.beginEditing();
    await settle();
    const view = editor!.view;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '# Meu rascunho\n' }, userEvent: 'input.type' });
    bridge.files.set('README.md', '# Outro programa\n');
    await app.diskChanged(change(['README.md']));
    await settle();
    const notice = document.getElementById('editor-disk-notice')!;
    expect([notice.hidden, notice.textContent]).toEqual([false, CHANGED_ON_DISK]);
    expect([editor!.content, editor!.dirty, app.editing, heading()]).toEqual(['# Meu rascunho\n', true, true, 'Início']);

    expect(await app.saveDocument()).toBe(false);
    await settle();
    expect((document.getElementById('conflict-dialog') as HTMLDialogElement).open).toBe(true);
    expect(editor!.content).toBe('# Meu rascunho\n');
    expect(bridge.files.get('README.md')).toBe('# Outro programa\n');
  });

  it('where the folder cannot be fully watched, warns once and reads the document again periodically', async () => {
    const { bridge, app } = await reading();
    vi.useFakeTimers();
    const warning = 'Não é possível acompanhar todas as mudanças desta pasta no disco.';
    await app.diskChanged(change([], { complete: false, warning }));
    await app.diskChanged(change([], { complete: false, warning }));
    expect(toast()).toBe(warning);
    bridge.files.set('README.md', '# Lido de novo\n');
    await vi.advanceTimersByTimeAsync(POLL_MS + 10);
    vi.useRealTimers();
    await settle();
    expect(heading()).toBe('Lido de novo');
    expect(bridge.callsOf('readDocument').length).toBeGreaterThanOrEqual(1);
  });
});

describe('the document on screen, read again by a renderer that reads', () => {
  async function readingThroughRenderer() {
    const bridge = new DiskBridge({ 'README.md': README, 'guias/a.md': '# A\n' });
    bridge.startup = bridge.workspace(1);
    const renderer = new ReadingRenderer();
    renderer.reader = bridge;
    let editor: DocumentEditor | undefined;
    const reader = setupReader(
      bridge,
      (app) => {
        editor = new DocumentEditor({ bridge, callbacks: app.editorCallbacks(), renderer: new FakeRenderer() });
        return { editor };
      },
      renderer,
    );
    await reader.app.start();
    await settle();
    return { bridge, editor: editor!, ...reader };
  }

  it('compares the revision before converting, and puts a changed version in place whole with its details open', async () => {
    const { bridge, app, renderer } = await readingThroughRenderer();
    const renders = renderer.renders.length;
    // Our own bytes again: read, compared, not converted.
    await app.diskChanged(change(['README.md']));
    await settle();
    expect(renderer.renders.length).toBe(renders);

    document.querySelector<HTMLDetailsElement>('#document details')!.open = true;
    bridge.files.set('README.md', README.replace('# Início', '# Início revisto'));
    await app.diskChanged(change(['README.md']));
    await settle(20);
    expect(renderer.renders.length).toBe(renders + 1);
    expect([heading(), toast()]).toEqual(['Início revisto', null]);
    expect(document.querySelector<HTMLDetailsElement>('#document details')!.open).toBe(true);
    expect(document.getElementById('source')!.textContent).toContain('Início revisto');
    expect(app.current?.revision).toBe(`r:${bridge.files.get('README.md')}`);
    expect(document.querySelectorAll('#outline-links button')).toHaveLength(1);

    bridge.files.delete('README.md');
    await app.diskChanged(change(['README.md']));
    await settle();
    expect([toast(), heading()]).toEqual([REMOVED_FROM_DISK, 'Início revisto']);
  });

  it('puts a long new version in place once it reaches past the reader, and places the rest below as it comes', async () => {
    const { bridge, app, renderer } = await readingThroughRenderer();
    const long = (title: string) => `# ${title}\n\n${Array.from({ length: 400 }, (_, i) => `Parágrafo ${i}.`).join('\n\n')}\n\n## Fim\n`;
    bridge.files.set('README.md', long('Longo'));
    await app.diskChanged(change(['README.md']));
    await settle(20);
    bridge.files.set('README.md', long('Longo revisto'));
    renderer.held = true;
    const following = app.diskChanged(change(['README.md']));
    // Patient waits: the parts are handed on in tasks, slowly on a loaded machine.
    await vi.waitFor(() => expect(renderer.left).toBeGreaterThan(400), { timeout: 20_000 });
    renderer.step(205);
    // Past the reader: the new version is on screen while its later parts are still to come.
    await vi.waitFor(() => expect(heading()).toBe('Longo revisto'), { timeout: 20_000 });
    expect(renderer.left).toBeGreaterThan(0);
    renderer.step(renderer.left + 1);
    await following;
    await settle(20);
    const paragraphs = [...document.querySelectorAll('#document p')].map((p) => p.textContent);
    expect(paragraphs).toEqual(Array.from({ length: 400 }, (_, i) => `Parágrafo ${i}.`));
    expect([heading(), document.querySelectorAll('#document h1').length]).toEqual(['Longo revisto', 1]);
    expect([...document.querySelectorAll('#outline-links button')].map((b) => b.textContent)).toEqual(['Longo revisto', 'Fim']);
    expect(app.current?.content).toBe(long('Longo revisto'));
  });

  it('while the document is edited, converts nothing and only flags the change', async () => {
    const { bridge, app, renderer, editor } = await readingThroughRenderer();
    app.beginEditing();
    await settle();
    const renders = renderer.renders.length;
    bridge.files.set('README.md', '# Outro programa\n');
    await app.diskChanged(change(['README.md']));
    await settle();
    const notice = document.getElementById('editor-disk-notice')!;
    expect([notice.hidden, notice.textContent, editor.dirty, app.editing]).toEqual([false, CHANGED_ON_DISK, false, true]);
    expect(renderer.renders.length).toBe(renders);
  });
});

describe('checks under a burst of changes', () => {
  it('never overlap, and a burst during one check makes exactly one more', async () => {
    let now = 0;
    const reads: Array<(record: DocumentPayload) => void> = [];
    const shell: FollowedShell = {
      workspaceId: 1,
      current: payload('a.md', 'a', 'r1'),
      editing: false,
      busy: false,
      readDocument: () => new Promise((resolve) => reads.push(resolve)),
      refreshDocument: vi.fn(async () => true),
      setEditorNotice: vi.fn(),
      followTree: vi.fn(async () => {}),
      notify: vi.fn(),
    };
    const follower = new DiskFollower(shell, {
      setTimeout: (task) => {
        now += 1000;
        return setTimeout(task, 0);
      },
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      now: () => now,
    });
    const events = Array.from({ length: 50 }, () => follower.handle(change(['a.md'])));
    await settle();
    expect(reads.length).toBe(1);
    reads[0]!(payload('a.md', 'b', 'r2'));
    await settle(20);
    expect(reads.length).toBe(2);
    reads[1]!(payload('a.md', 'c', 'r3'));
    await Promise.all(events);
    expect(reads.length).toBe(2);
    expect(shell.refreshDocument).toHaveBeenCalledTimes(2);
  });
});

describe('the tree', () => {
  function outline(root: HTMLElement): string[] {
    const lines: string[] = [];
    const walk = (list: Element, depth: number) => {
      for (const item of list.children) {
        const details = item.querySelector<HTMLDetailsElement>(':scope > details');
        const file = item.querySelector<HTMLButtonElement>(':scope > button.file-entry');
        const pad = '  '.repeat(depth);
        if (details) {
          lines.push(`${pad}${details.open ? '▾' : '▸'} ${details.querySelector('summary')!.textContent}`);
          walk(details.querySelector(':scope > ul')!, depth + 1);
        } else if (file) lines.push(`${pad}${file.textContent}${file.classList.contains('selected') ? ' *' : ''}`);
        else lines.push(`${pad}(${item.textContent})`);
      }
    };
    walk(root.querySelector(':scope > ul')!, 0);
    return lines;
  }

  async function tree(files: Record<string, string>) {
    document.body.innerHTML = '<nav id="file-tree"></nav>';
    const root = document.getElementById('file-tree')!;
    const bridge = new FakeBridge(files);
    const explorer = new ExplorerTree({ root, bridge, onOpen: () => {}, onError: () => {} });
    await explorer.load(1);
    await settle();
    return { root, bridge, explorer };
  }

  it('adds, removes and renames entries in place, keeping what is expanded and selected', async () => {
    const { root, bridge, explorer } = await tree({ 'README.md': '', 'guias/a.md': '', 'guias/fundo/b.md': '', 'velho/c.md': '' });
    explorer.select('guias/a.md');
    await settle();
    root.querySelector<HTMLDetailsElement>('details[data-path="guias/fundo"]')!.open = true;
    await settle();
    const guias = root.querySelector('details[data-path="guias"]');
    const selected = root.querySelector('button.selected');
    // The fake bridge lists in the order the files were added.
    expect(outline(root)).toEqual(['README.md', '▾ guias', '  a.md *', '  ▾ fundo', '    b.md', '▸ velho']);

    bridge.files.set('guias/novo.md', '');
    bridge.files.delete('README.md');
    bridge.files.set('LEIAME.md', '');
    bridge.files.delete('velho/c.md');
    bridge.files.set('guias/fundo/d.md', '');
    await explorer.follow(['guias/novo.md', 'README.md', 'LEIAME.md', 'velho', 'guias/fundo/d.md']);
    expect(outline(root)).toEqual(['▾ guias', '  a.md *', '  ▾ fundo', '    b.md', '    d.md', '  novo.md', 'LEIAME.md']);
    // The same elements, not a rebuilt tree.
    expect(root.querySelector('details[data-path="guias"]')).toBe(guias);
    expect(root.querySelector('button.selected')).toBe(selected);
    // Folders never listed are not listed now.
    expect(bridge.callsOf('listDirectory').some(([, path]) => path === 'velho')).toBe(false);
  });

  it('drops a removed expanded folder with its contents and shows it closed when it returns; a rescan looks at every listed folder', async () => {
    const { root, bridge, explorer } = await tree({ 'a.md': '', 'docs/x.md': '' });
    root.querySelector<HTMLDetailsElement>('details[data-path="docs"]')!.open = true;
    await settle();
    bridge.files.delete('docs/x.md');
    await explorer.follow(['docs']);
    expect(outline(root)).toEqual(['a.md']);
    bridge.files.set('docs/y.md', '');
    await explorer.follow(['docs']);
    expect(outline(root)).toEqual(['a.md', '▸ docs']);
    root.querySelector<HTMLDetailsElement>('details[data-path="docs"]')!.open = true;
    await settle();
    bridge.files.set('docs/z.md', '');
    bridge.files.set('b.md', '');
    await explorer.follow([], true);
    expect(outline(root)).toEqual(['a.md', '▾ docs', '  y.md', '  z.md', 'b.md']);
  });
});
