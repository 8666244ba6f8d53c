// @vitest-environment jsdom
// How the shell settles a draft before leaving the document, with a stand-in editor panel in
// place of the real one: the flags and the unsaved-changes question.
import { describe, expect, it } from 'vitest';
import type { ReaderApp } from '../src/shell/reader-app';
import { FakeBridge, settle } from './support/fake-bridge';
import { sampleFiles, setupReader } from './support/reader';
import { StubEditor } from './support/stub-editor';

/** Reading README.md, then in edit mode with a changed draft, as the editor would leave it. */
async function editingReadme() {
  const editor = new StubEditor();
  const bridge = new FakeBridge(sampleFiles());
  bridge.startup = bridge.workspace(1);
  const reader = setupReader(bridge, () => ({ editor }));
  const { app } = reader;
  await app.start();
  await settle();
  enterEditing(app, editor);
  return { editor, bridge, ...reader };
}

function enterEditing(app: ReaderApp, editor: StubEditor): void {
  app.readView = { sourceMode: false, outline: true, scrollTop: 0 };
  app.editing = true;
  editor.open();
  editor.dirty = true;
  app.updateView();
  app.refreshControls();
}

const dialog = () => document.getElementById('unsaved-dialog') as HTMLDialogElement;
const answer = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();

describe('leaving a changed draft', () => {
  it('asks first, locks the editor meanwhile, and stays on "Continuar editando" or Escape', async () => {
    const { app, editor, bridge, ui } = await editingReadme();
    expect(editor.root.nextElementSibling).toBe(ui['reader-scroll']);
    expect(ui['reader-scroll'].hidden).toBe(true);
    const leaving = app.navigate('outro.md');
    await settle();
    expect(dialog().open).toBe(true);
    expect(document.activeElement?.id).toBe('unsaved-cancel');
    expect([app.transitioning, editor.locks, ui['edit-document'].disabled]).toEqual([true, [true], true]);
    expect(await app.navigate('guias/Primeiros passos.MD')).toBe(false); // one question at a time
    app.setDropVisible(true);
    await app.drop(['/outra/pasta']);
    expect([ui['drop-overlay'].hidden, bridge.callsOf('openDroppedPath'), ui.toast.hidden]).toEqual([true, [], true]);
    answer('unsaved-cancel');
    expect(await leaving).toBe(false);
    expect([dialog().open, app.transitioning, app.editing, editor.isOpen, editor.locks, editor.focused]).toEqual([
      false, false, true, true, [true, false], 1,
    ]);

    const escaping = app.navigate('outro.md');
    await settle();
    const cancel = new Event('cancel', { cancelable: true });
    dialog().dispatchEvent(cancel);
    expect(await escaping).toBe(false);
    expect(cancel.defaultPrevented).toBe(true);
    expect(bridge.callsOf('readDocument')).toEqual([]);
  });

  it('leaves edit mode after "Descartar" once the other document is shown', async () => {
    const { app, editor, ui } = await editingReadme();
    const leaving = app.navigate('outro.md');
    await settle();
    answer('unsaved-discard');
    expect(await leaving).toBe(true);
    expect([app.editing, editor.isOpen, app.readView]).toEqual([false, false, null]);
    expect(document.querySelector('#document h1')?.textContent).toBe('Outro');
    expect(ui['reader-scroll'].hidden).toBe(false);
    expect(ui.outline.hidden).toBe(false); // restored from the reading view taken on entering
    expect(ui['status-text'].textContent).toContain('• Leitura');
  });

  it('keeps the draft when "Descartar" leads to a load that fails', async () => {
    const { app, editor } = await editingReadme();
    const leaving = app.navigate('sumiu.md');
    await settle();
    answer('unsaved-discard');
    expect(await leaving).toBe(false);
    expect([app.editing, editor.isOpen, editor.dirty]).toEqual([true, true, true]);
    expect(document.getElementById('toast-text')!.textContent).toBe('O arquivo não foi encontrado.');
  });

  it('waits for a save in flight and gives up when it fails, without asking', async () => {
    const { app, bridge } = await editingReadme();
    let finishSave!: (ok: boolean) => void;
    app.saving = new Promise<boolean>((resolve) => (finishSave = resolve));
    const leaving = app.navigate('outro.md');
    await settle();
    expect(dialog().open).toBe(false);
    finishSave(false);
    expect(await leaving).toBe(false);
    expect(dialog().open).toBe(false);
    expect(bridge.callsOf('readDocument')).toEqual([]);
  });

  it('does not ask for a draft equal to the saved text, and closes the window only once settled', async () => {
    const { app, editor, bridge } = await editingReadme();
    const closing = app.requestClose();
    await settle();
    expect(dialog().open).toBe(true);
    answer('unsaved-cancel');
    await closing;
    expect(bridge.callsOf('closeWindow')).toEqual([]);
    editor.dirty = false;
    await app.requestClose();
    expect(bridge.callsOf('closeWindow')).toHaveLength(1);
  });

  it('keeps a chosen folder from opening until the draft is settled, and after "Descartar" with a cancelled dialog keeps the draft', async () => {
    const { app, editor, bridge } = await editingReadme();
    bridge.nextWorkspace = null;
    const choosing = app.choose('folder');
    await settle();
    expect(bridge.callsOf('chooseWorkspace')).toEqual([]);
    answer('unsaved-discard');
    await choosing;
    expect(bridge.callsOf('chooseWorkspace')).toEqual([['folder']]);
    expect([app.editing, editor.isOpen, editor.dirty]).toEqual([true, true, true]);
  });
});
