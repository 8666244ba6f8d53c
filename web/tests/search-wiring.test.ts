// @vitest-environment jsdom
// How ReaderApp wires the folder search: its place in the sidebar, its key, a new folder, and
// a chosen result opening the document through the transition guard with the find bar on it.
import { describe, expect, it } from 'vitest';
import { WorkspaceSearch } from '../src/search/workspace-search';
import type { EditorPanel, FindPanel } from '../src/panels';
import type { ReaderApp } from '../src/shell/reader-app';
import { FakeBridge, settle } from './support/fake-bridge';
import { sampleFiles, setupReader } from './support/reader';
import { StubEditor } from './support/stub-editor';

class StubFind implements FindPanel {
  shown: Array<[string | undefined, string, number]> = [];
  constructor(private readonly current: () => string | undefined) {}
  open(): void {}
  close(): void {}
  update(): void {}
  showMatch(query: string, matchIndex: number): void {
    this.shown.push([this.current(), query, matchIndex]);
  }
}

/** An editor that stays open with a changed draft, as the real one would be. */
function changedDraft(): EditorPanel {
  const editor = new StubEditor();
  editor.dirty = true;
  return editor;
}

async function readerWithSearch(editor?: EditorPanel) {
  const bridge = new FakeBridge(sampleFiles());
  bridge.startup = bridge.workspace(1);
  let shell: ReaderApp | undefined;
  const find = new StubFind(() => shell?.current?.path);
  const search = new WorkspaceSearch({
    bridge,
    debounceMs: 0,
    onOpen: (path, query, matchIndex) => void shell!.openSearchResult(path, query, matchIndex),
  });
  const reader = setupReader(bridge, (app) => {
    shell = app;
    return { find, search, ...(editor ? { editor } : {}) };
  });
  await reader.app.start();
  await settle();
  return { bridge, find, search, ...reader };
}

const press = (key: string, init: KeyboardEventInit = {}) =>
  document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));

describe('the folder search in the shell', () => {
  it('sits at the top of the sidebar, takes Ctrl+Shift+F and starts afresh with each folder', async () => {
    const { search, ui, app, bridge } = await readerWithSearch();
    expect(ui.sidebar.firstElementChild).toBe(search.root);
    expect(search.input.disabled).toBe(false);

    ui['toggle-sidebar'].click();
    expect(ui.sidebar.hidden).toBe(true);
    press('F', { ctrlKey: true, shiftKey: true });
    expect(ui.sidebar.hidden).toBe(false);
    expect(document.activeElement).toBe(search.input);

    search.input.value = 'passos';
    await search.searchNow();
    expect(search.root.querySelectorAll('.search-document')).toHaveLength(2);
    bridge.nextWorkspace = bridge.workspace(2);
    await app.choose('folder');
    await settle();
    expect(search.input.value).toBe('');
    expect(search.root.querySelectorAll('.search-document')).toHaveLength(0);
    search.input.value = 'x';
    await search.searchNow();
    expect(bridge.callsOf('searchWorkspace').at(-1)).toEqual([2, 'x', 0]);
  });

  it('opens the chosen document, then the find bar on the query at the chosen match', async () => {
    const { search, find, bridge, ui } = await readerWithSearch();
    search.input.value = 'TEXTO';
    await search.searchNow();
    search.root.querySelector<HTMLButtonElement>('.search-snippet')!.click();
    await settle();
    expect(bridge.callsOf('readDocument')).toEqual([[1, 'guias/Primeiros passos.MD']]);
    expect(ui['document-path'].textContent).toBe('guias/Primeiros passos.MD');
    expect(find.shown).toEqual([['guias/Primeiros passos.MD', 'TEXTO', 0]]);

    // The document already on screen is not read again.
    search.root.querySelector<HTMLButtonElement>('.search-document-heading')!.click();
    await settle();
    expect(bridge.callsOf('readDocument')).toHaveLength(1);
    expect(find.shown).toHaveLength(2);
  });

  it('asks about unsaved changes first, and stays when the user keeps editing', async () => {
    const { search, find, bridge, app, ui } = await readerWithSearch(changedDraft());
    app.editing = true;
    search.input.value = 'texto';
    await search.searchNow();
    search.root.querySelector<HTMLButtonElement>('.search-snippet')!.click();
    await settle();
    expect((document.getElementById('unsaved-dialog') as HTMLDialogElement).open).toBe(true);
    document.getElementById('unsaved-cancel')!.click();
    await settle();
    expect(bridge.callsOf('readDocument')).toEqual([]);
    expect(ui['document-path'].textContent).toBe('README.md');
    expect(find.shown).toEqual([]);
  });

  it('shows nothing when the document cannot be opened', async () => {
    const { search, find, bridge, ui } = await readerWithSearch();
    search.input.value = 'outro';
    await search.searchNow();
    bridge.files.delete('outro.md');
    search.root.querySelector<HTMLButtonElement>('.search-snippet')!.click();
    await settle();
    expect(ui['document-path'].textContent).toBe('README.md');
    expect(ui['toast-text'].textContent).toBe('O arquivo não foi encontrado.');
    expect(find.shown).toEqual([]);
  });
});
