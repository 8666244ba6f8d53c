// @vitest-environment jsdom
// The editor and its save flow in the shell, over an in-memory folder: the state texts, the
// preview's generations, single-flight saving, failures that keep the draft, the conflict
// choices, and leaving edit mode.
import { describe, expect, it } from 'vitest';
import type { CommandError } from '../src/bridge/types';
import { DocumentEditor } from '../src/editor/document-editor';
import { EditorSelection, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { wrapWith } from '../src/editor/markdown-input';
import { countTextWords, countWords, wordsLabel } from '../src/editor/word-count';
import { findInDraft, normalizeNewlines } from '../src/editor/draft-text';
import { KEEP_DELAY_MS } from '../src/editor/draft-keeper';
import { copySavedText, RECOVERY_CHANGED_TEXT, RECOVERY_TEXT } from '../src/editor/edit-session';
import type { FindPanel } from '../src/panels';
import { FakeBridge, payload, settle } from './support/fake-bridge';
import { FakeRenderer, sampleFiles, setupReader } from './support/reader';

const PREVIEW_WAIT_MS = 400;
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const toast = () => (byId('toast').hidden ? null : byId('toast-text').textContent);
const input = () => byId('editor-input');
const view = () => EditorView.findFromDOM(document.querySelector<HTMLElement>('.cm-editor')!)!;
const draft = () => view().state.doc.toString();
const state = () => [byId('editor-state').textContent, byId('editor-state').dataset.dirty];
const click = (id: string) => byId<HTMLButtonElement>(id).click();
const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = document) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));

/** Replaces the draft as typing over a selection of all of it would. */
function type(text: string): void {
  view().dispatch({ changes: { from: 0, to: view().state.doc.length, insert: text }, userEvent: 'input.type' });
}

/** README.md (CR LF line ends on disk) open in the editor of workspace 1. */
async function editing(files: Record<string, string> = sampleFiles(), find?: FindPanel) {
  const bridge = new FakeBridge({ ...files, 'README.md': files['README.md']!.replace(/\n/g, '\r\n') });
  bridge.startup = bridge.workspace(1);
  const preview = new FakeRenderer();
  let editor!: DocumentEditor;
  const reader = setupReader(bridge, (app) => {
    editor = new DocumentEditor({ bridge, callbacks: app.editorCallbacks(), renderer: preview });
    return find === undefined ? { editor } : { editor, find };
  });
  await reader.app.start();
  await settle();
  click('edit-document');
  await settle();
  return { bridge, editor, preview, ...reader };
}

describe('the draft as text', () => {
  it('normalises every line end to LF', () => {
    expect(normalizeNewlines('a\r\nb\rc\n\r\nd\r')).toBe('a\nb\nc\n\nd\n');
  });

  it('finds the query as typed, ignoring case, and stops at 1000 matches', () => {
    const cases: Array<[string, string, number[], boolean]> = [
      ['Olá OLÁ olá', 'olá', [0, 4, 8], false],
      ['a.b axb (a.b)', 'a.b', [0, 9], false],
      ['preço [x] $1', '[x]', [6], false],
      ['ǅ ǆ Ǆ', 'ǆ', [0, 2, 4], false],
      ['texto', '   ', [], false],
      ['x-y x-y', 'x-y', [0, 4], false],
      ['ab'.repeat(1500), 'AB', Array.from({ length: 1000 }, (_, i) => i * 2), true],
    ];
    for (const [content, query, starts, truncated] of cases) {
      const found = findInDraft(content, query);
      expect([found.matches.map((m) => m.start), found.truncated], `${query} in ${content.slice(0, 20)}`).toEqual([starts, truncated]);
    }
  });
});

describe('words and wraps', () => {
  it('counts the words a reader sees, the same whole or kept per branch across edits', () => {
    const cases: Array<[string, number]> = [
      ['', 0],
      ['Olá, mundo!', 2],
      ["d'água e bem-vindo", 3],
      ['# Título\n\n- item 2', 3],
      ['**negrito** e `código`', 3],
    ];
    for (const [text, words] of cases) expect(countWords(text), text).toBe(words);
    const lines = Array.from({ length: 5000 }, (_, i) => `linha ${i} com palavras`);
    let text = Text.of(lines);
    expect(countTextWords(text)).toBe(20000);
    text = text.replace(10, 10, Text.of(['mais duas ']));
    expect(countTextWords(text)).toBe(countWords(text.toString()));
    expect([wordsLabel(1), wordsLabel(1234)]).toEqual(['1 palavra', '1.234 palavras']);
  });

  it('wraps the selection in markers, unwraps it again, and puts an empty one between the pair', async () => {
    await editing({ ...sampleFiles(), 'README.md': 'um dois' });
    view().dispatch({ selection: EditorSelection.range(3, 7) });
    wrapWith('**')(view());
    expect([draft(), view().state.selection.main.from, view().state.selection.main.to]).toEqual(['um **dois**', 5, 9]);
    wrapWith('**')(view());
    expect(draft()).toBe('um dois');
    view().dispatch({ selection: EditorSelection.cursor(0) });
    wrapWith('*')(view());
    expect([draft(), view().state.selection.main.head]).toEqual(['**um dois', 1]);
  });
});

describe('editing a document', () => {
  it('builds the panel before the reading area and opens CR LF text unchanged, with every control in place', async () => {
    const { editor, ui, app } = await editing();
    expect(editor.root.nextElementSibling).toBe(ui['reader-scroll']);
    expect([editor.root.hidden, ui['reader-scroll'].hidden, app.editing]).toEqual([false, true, true]);
    expect(draft()).not.toContain('\r');
    expect(state()).toEqual(['Sem alterações', 'false']);
    expect(byId<HTMLButtonElement>('save-document').disabled).toBe(true);
    expect(document.activeElement).toBe(input());
    expect(ui['status-text'].textContent).toMatch(/^README\.md • .* KB • Editando • Salvo$/);
    for (const id of ['edit-document', 'toggle-source', 'toggle-outline']) expect(byId<HTMLButtonElement>(id).disabled, id).toBe(true);
    expect(ui.outline.hidden).toBe(true);
    expect(editor.root.getAttribute('aria-label')).toBe('Edição do documento');
    expect(byId('editor-tab-preview').getAttribute('tabindex')).toBe('-1');
  });

  it('marks the draft as changed while it differs from the saved text, and clean again when typed back', async () => {
    const { ui, bridge } = await editing();
    const original = draft();
    type(`${original}x`);
    expect(state()).toEqual(['Alterações pendentes', 'true']);
    expect(byId<HTMLButtonElement>('save-document').disabled).toBe(false);
    expect(document.title).toBe('* README.md — Velinor');
    expect(ui['status-text'].textContent).toMatch(/Editando • Alterações não salvas$/);
    type(original);
    expect(state()).toEqual(['Sem alterações', 'false']);
    expect(byId<HTMLButtonElement>('save-document').disabled).toBe(true);
    expect(document.title).toBe('README.md — Velinor');
    press('s', { ctrlKey: true });
    await settle();
    expect(bridge.callsOf('saveDocument')).toEqual([]); // nothing to save
  });

  it('switches tabs with the mouse and the arrow, Home and End keys', async () => {
    await editing();
    const tab = (name: string) => byId(`editor-tab-${name}`);
    const selected = () => ['editor', 'preview'].map((name) => [tab(name).getAttribute('aria-selected'), tab(name).tabIndex]);
    const active = () => [byId('editor-text-panel').dataset.active, byId('editor-preview-panel').dataset.active];
    tab('editor').focus();
    press('ArrowRight', {}, tab('editor'));
    expect([selected(), active(), document.activeElement]).toEqual([[['false', -1], ['true', 0]], ['false', 'true'], tab('preview')]);
    press('Home', {}, tab('preview'));
    expect([active(), document.activeElement]).toEqual([['true', 'false'], tab('editor')]);
    press('End', {}, tab('editor'));
    press('ArrowLeft', {}, tab('preview'));
    expect(active()).toEqual(['true', 'false']);
    tab('preview').click();
    expect(active()).toEqual(['false', 'true']);
  });

  it('has the find bar count again after an edit only while the bar is open', async () => {
    let updates = 0;
    await editing(sampleFiles(), { open() {}, close() {}, update: () => void (updates += 1) });
    type('# Um\n');
    byId('find-bar').hidden = false;
    type('# Dois\n');
    expect(updates).toBe(1);
  });

  it('undoes and redoes through its own history when the context menu asks, only while its text has the focus', async () => {
    const { app } = await editing();
    const before = draft();
    type('abc');
    input().focus();
    app.stepEditHistory('undo');
    expect(draft()).toBe(before);
    app.stepEditHistory('redo');
    expect(draft()).toBe('abc');
    // Another text field has the focus: the engine's own undo is asked for it, the draft stays.
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    const asked: string[] = [];
    document.execCommand = (command: string) => asked.push(command) > 0;
    app.stepEditHistory('undo');
    app.stepEditHistory('dance');
    expect([draft(), asked]).toEqual(['abc', ['undo']]);
  });

  it('sizes its text by the zoom', async () => {
    const { editor } = await editing();
    editor.setZoom(120);
    expect([view().dom.style.fontSize, byId('editor-preview').style.fontSize]).toEqual(['16.8px', '20.4px']);
  });

  it('finds in the draft: first match on a new query, cycling through the first 1000, "+" when capped', async () => {
    const { editor } = await editing();
    type(`início\n${'palavra '.repeat(1500)}`);
    expect(editor.find('PALAVRA')).toEqual({ count: 1000, position: 1, truncated: true });
    expect([view().state.selection.main.from, view().state.selection.main.to]).toEqual([7, 14]);
    expect(editor.moveSearch(-1)).toEqual({ count: 1000, position: 1000, truncated: true });
    expect(editor.moveSearch(1)).toEqual({ count: 1000, position: 1, truncated: true });
    expect(document.activeElement).toBe(input());
    editor.moveSearch(1);
    // An edit recollects; the same query again starts from the first without moving the selection.
    type(`X${draft()}`);
    const selection = view().state.selection.main.from;
    expect(editor.find('PALAVRA').position).toBe(1);
    expect(view().state.selection.main.from).toBe(selection);
    expect(editor.find('   ')).toEqual({ count: 0, position: 0, truncated: false });
  });
});

describe('the live preview', () => {
  it('renders at once on opening, then once after a pause in typing, with its ids apart from the reading view', async () => {
    const { preview } = await editing({ ...sampleFiles(), 'README.md': '# Início\n' });
    expect(preview.renders).toEqual(['# Início\n']);
    expect(byId('editor-preview-doc-heading-início')).not.toBeNull();
    expect(byId('doc-heading-início')?.closest('#document')).not.toBeNull();
    type('# Um');
    type('# Um\n\n## Dois');
    expect(byId('editor-preview-status').textContent).toBe('Atualizando…');
    expect(byId('editor-preview').getAttribute('aria-busy')).toBe('true');
    expect(byId('editor-preview').textContent?.trim()).toBe('Início'); // the old preview stays meanwhile
    await wait(PREVIEW_WAIT_MS);
    expect(preview.renders).toEqual(['# Início\n', '# Um\n\n## Dois']);
    expect(byId('editor-preview').textContent?.replace(/\s+/g, '')).toBe('UmDois');
    expect([byId('editor-preview-status').textContent, byId('editor-preview').hasAttribute('aria-busy')]).toEqual(['', false]);
  });

  it('drops a render or an image of an older generation, and shows a failure in its status only', async () => {
    const { preview, bridge, objectUrls } = await editing({ ...sampleFiles(), 'README.md': '# Início\n', 'a.png': 'PNG' });
    preview.held = true;
    bridge.hold('readImage');
    type('![a](a.png)');
    await wait(PREVIEW_WAIT_MS);
    preview.finish();
    await settle();
    const oldRead = bridge.pending('readImage')[0]!;
    type('# Novo');
    await wait(PREVIEW_WAIT_MS);
    oldRead.release();
    await settle();
    expect(objectUrls.size).toBe(0); // the late image made no URL
    preview.fail('Falhou a conversão.');
    await settle();
    expect(byId('editor-preview-status').textContent).toBe('Falhou a conversão.');
    expect(byId('editor-preview').querySelector('img')).not.toBeNull(); // the previous preview stays
    expect(toast()).toBeNull();
  });

  it('shows the folder\'s images and the fallback for the others', async () => {
    const { objectUrls } = await editing({ ...sampleFiles(), 'README.md': '![Logo](imagens/logo.png)\n\n![Falta](nada.png)\n' });
    await settle();
    const image = byId('editor-preview').querySelector('img')!;
    expect(objectUrls.get(image.src)?.type).toBe('image/png');
    expect(byId('editor-preview').querySelector('.image-fallback')?.textContent).toBe('Imagem indisponível: Falta');
  });

  it('follows a heading link inside the preview without a history entry, and another document only after the question', async () => {
    const { bridge, app } = await editing({ ...sampleFiles(), 'README.md': '# Início\n\n[aqui](#fim) [outro](outro.md)\n\n## Fim\n' });
    const backBefore = byId<HTMLButtonElement>('back').disabled;
    byId('editor-preview').querySelector<HTMLAnchorElement>('a[href="#fim"]')!.click();
    await settle();
    expect(byId('editor-preview-panel').dataset.active).toBe('true');
    expect(byId<HTMLButtonElement>('back').disabled).toBe(backBefore);
    type('# Mudado\n\n[outro](outro.md)');
    await wait(PREVIEW_WAIT_MS);
    byId('editor-preview').querySelector<HTMLAnchorElement>('a[href="outro.md"]')!.click();
    await settle();
    expect(byId<HTMLDialogElement>('unsaved-dialog').open).toBe(true);
    expect(bridge.callsOf('readDocument')).toEqual([]);
    click('unsaved-discard');
    await settle();
    expect([app.editing, document.querySelector('#document h1')?.textContent]).toEqual([false, 'Outro']);
  });
});

describe('saving', () => {
  it('sends one save for two quick requests, LF only, against the revision read, and keeps what was typed meanwhile', async () => {
    const { bridge, app, ui } = await editing();
    bridge.hold('saveDocument');
    type('# Novo\r\ntexto\n');
    press('s', { ctrlKey: true });
    const first = app.saveDocument();
    const second = app.saveDocument();
    expect(second).toBe(first);
    expect(state()[0]).toBe('Salvando…');
    expect(byId<HTMLButtonElement>('save-document').disabled).toBe(true);
    expect(view().state.readOnly).toBe(false); // typing goes on during a save
    type('# Novo\ntexto\nmais\n');
    await settle();
    expect(bridge.callsOf('saveDocument')).toEqual([[1, 'README.md', '# Novo\ntexto\n', '0']]);
    bridge.pending('saveDocument')[0]!.release();
    expect([await first, await second]).toEqual([true, true]);
    expect(app.current?.revision).toBe('1');
    expect(state()).toEqual(['Alterações pendentes', 'true']);
    type('# Novo\ntexto\n');
    expect(ui['status-text'].textContent).toMatch(/Editando • Salvo$/);
    expect(document.title).toBe('README.md — Velinor');
    // The next save names the revision just written.
    type('# Terceiro\n');
    click('save-document');
    await settle();
    expect(bridge.callsOf('saveDocument')[1]).toEqual([1, 'README.md', '# Terceiro\n', '1']);
  });

  it('keeps the draft, still changed, after any refusal; only a conflict asks what to do', async () => {
    const cases: Array<[CommandError['code'], string, boolean]> = [
      ['permission', 'Este documento é somente leitura. Suas alterações continuam no editor.', false],
      ['notFound', 'O arquivo foi movido ou removido. Suas alterações continuam no editor.', false],
      ['io', 'Não foi possível salvar o documento. Suas alterações continuam no editor. Arquivos de recuperação preservados em: /a e /b.', false],
      ['conflict', 'O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas alterações no editor.', true],
    ];
    for (const [code, message, asks] of cases) {
      const { bridge, app, editor } = await editing();
      bridge.hold('saveDocument');
      type('# Rascunho\n');
      const saving = app.saveDocument();
      await settle();
      bridge.pending('saveDocument')[0]!.reject({ code, message });
      expect(await saving, code).toBe(false);
      await settle();
      expect([toast(), byId<HTMLDialogElement>('conflict-dialog').open], code).toEqual([message, asks]);
      expect([draft(), editor.dirty, state()[0], app.editing], code).toEqual(['# Rascunho\n', true, 'Alterações pendentes', true]);
      if (asks) click('conflict-continue');
    }
  });

  it('on a conflict, "Continuar editando" returns to the draft and "Recarregar do disco" asks before showing the disk', async () => {
    const { bridge, app } = await editing();
    bridge.hold('saveDocument');
    type('# Rascunho\n');
    const conflict = { code: 'conflict', message: 'O documento foi alterado fora do programa.' };
    void app.saveDocument();
    await settle();
    bridge.pending('saveDocument')[0]!.reject(conflict);
    await settle();
    click('conflict-continue');
    await settle();
    expect([document.activeElement, draft()]).toEqual([input(), '# Rascunho\n']);

    void app.saveDocument();
    await settle();
    bridge.pending('saveDocument')[0]!.reject(conflict);
    await settle();
    bridge.files.set('README.md', '# Do disco\n');
    click('conflict-reload');
    await settle();
    expect(byId<HTMLDialogElement>('unsaved-dialog').open).toBe(true);
    click('unsaved-save'); // saving again meets the same conflict: the dialog comes back, nothing overwritten
    await settle();
    bridge.pending('saveDocument')[0]!.reject(conflict);
    await settle();
    expect([byId<HTMLDialogElement>('conflict-dialog').open, app.editing, bridge.files.get('README.md')]).toEqual([true, true, '# Do disco\n']);
    click('conflict-reload');
    await settle();
    click('unsaved-discard');
    await settle();
    expect([app.editing, document.querySelector('#document h1')?.textContent, app.sourceMode]).toEqual([false, 'Do disco', false]);
  });

  it('"Salvar" in the question saves and then leaves; a failed save keeps the editor', async () => {
    const { bridge, app } = await editing();
    type('# Salvo pela pergunta\n');
    bridge.hold('saveDocument');
    const leaving = app.navigate('outro.md');
    await settle();
    click('unsaved-save');
    await settle();
    bridge.pending('saveDocument')[0]!.reject({ code: 'io', message: 'Falhou.' });
    expect(await leaving).toBe(false);
    expect([app.editing, draft(), view().state.readOnly]).toEqual([true, '# Salvo pela pergunta\n', false]);
    const again = app.navigate('outro.md');
    await settle();
    click('unsaved-save');
    await settle();
    bridge.pending('saveDocument')[0]!.release();
    expect(await again).toBe(true);
    expect([app.editing, bridge.files.get('README.md'), document.querySelector('#document h1')?.textContent]).toEqual([
      false, '# Salvo pela pergunta\n', 'Outro',
    ]);
  });

  it('drops a save reply that arrives after the edit it belongs to has ended', async () => {
    const { bridge, app } = await editing();
    bridge.hold('saveDocument');
    type('# A\n');
    const saving = app.saveDocument();
    await settle();
    app.endEditing();
    bridge.pending('saveDocument')[0]!.resolve(payload('README.md', '# A\n', '9'));
    expect(await saving).toBe(true);
    expect(app.current?.revision).toBe('0');
  });
});

describe('leaving edit mode', () => {
  it('"Voltar à leitura" asks about a changed draft, then shows the saved text in the view and outline it had', async () => {
    const bridge = new FakeBridge(sampleFiles());
    bridge.startup = bridge.workspace(1);
    let editor!: DocumentEditor;
    const { app, ui } = setupReader(bridge, (shell) => {
      editor = new DocumentEditor({ bridge, callbacks: shell.editorCallbacks(), renderer: new FakeRenderer() });
      return { editor };
    });
    await app.start();
    await settle();
    click('toggle-source');
    click('toggle-outline');
    click('edit-document');
    type('# Rascunho perdido\n');
    click('exit-edit');
    await settle();
    expect([byId<HTMLDialogElement>('unsaved-dialog').open, view().state.readOnly, byId<HTMLButtonElement>('exit-edit').disabled]).toEqual([
      true, true, true,
    ]);
    click('unsaved-discard');
    await settle();
    expect([app.editing, editor.root.hidden, app.sourceMode, ui.source.hidden, ui.outline.hidden]).toEqual([false, true, true, false, false]);
    expect(ui.source.textContent).toBe(sampleFiles()['README.md']);
    expect(ui['status-text'].textContent).toMatch(/• Leitura$/);
    expect(bridge.callsOf('readDocument')).toEqual([]); // the last saved version, not read again
  });

  it('asks before closing the window and closes only once the draft is settled', async () => {
    const { bridge, app } = await editing();
    type('# Rascunho\n');
    const closing = app.requestClose();
    await settle();
    click('unsaved-discard');
    await closing;
    expect(bridge.callsOf('closeWindow')).toHaveLength(1);
  });
});

describe('drafts kept for recovery', () => {
  const kept = (bridge: FakeBridge) => bridge.calls.filter(({ op }) => op === 'keepDraft' || op === 'discardDraft').map(({ op, args }) => [op, ...args]);

  it('hands the draft on after a pause in typing, and forgets it when typed back, discarded or saved', async () => {
    const { bridge, app } = await editing();
    type('# Um\n');
    type('# Dois\n');
    await wait(KEEP_DELAY_MS + 100);
    // Once per pause, the latest text, against the revision it was based on.
    expect(kept(bridge)).toEqual([['keepDraft', 1, 'README.md', '0', '# Dois\n']]);
    type(sampleFiles()['README.md']!);
    await wait(KEEP_DELAY_MS + 100);
    expect(kept(bridge).at(-1)).toEqual(['discardDraft', 1, 'README.md']);

    type('# Três\n');
    await wait(KEEP_DELAY_MS + 100);
    expect(await app.saveDocument()).toBe(true);
    await wait(KEEP_DELAY_MS + 100);
    // The save itself removes the recovery file; nothing is handed on for the saved text.
    expect(kept(bridge).at(-1)).toEqual(['keepDraft', 1, 'README.md', '0', '# Três\n']);

    type('# Quatro\n');
    click('exit-edit');
    await settle();
    click('unsaved-discard');
    await wait(KEEP_DELAY_MS + 100);
    expect(kept(bridge).at(-1)).toEqual(['discardDraft', 1, 'README.md']);
    expect(bridge.drafts.size).toBe(0);
  });

  async function opening(draft: { revision: string; content: string }) {
    const bridge = new FakeBridge(sampleFiles());
    bridge.drafts.set('README.md', draft);
    bridge.startup = bridge.workspace(1);
    let editor!: DocumentEditor;
    const reader = setupReader(bridge, (shell) => {
      editor = new DocumentEditor({ bridge, callbacks: shell.editorCallbacks(), renderer: new FakeRenderer() });
      return { editor };
    });
    await reader.app.start();
    await settle();
    return { bridge, editor, ...reader };
  }

  it('offers a kept draft when its document opens; "Recuperar rascunho" puts it in the editor, the file untouched', async () => {
    for (const [revision, text] of [['0', RECOVERY_TEXT], ['outra', RECOVERY_CHANGED_TEXT]] as const) {
      const { bridge, app, editor } = await opening({ revision, content: '# Recuperado\r\n' });
      expect([byId<HTMLDialogElement>('recovery-dialog').open, byId('recovery-description').textContent], revision).toEqual([true, text]);
      click('recovery-restore');
      await settle();
      expect([app.editing, draft(), editor.dirty, state()[0]], revision).toEqual([true, '# Recuperado\n', true, 'Alterações pendentes']);
      expect(bridge.files.get('README.md')).toBe(sampleFiles()['README.md']);
      expect(bridge.callsOf('saveDocument')).toEqual([]);
      // One edit: Ctrl+Z gives the text on disk back.
      press('z', { ctrlKey: true }, input());
      expect(draft()).toBe(sampleFiles()['README.md']);
    }
  });

  it('"Descartar" forgets the draft, Escape leaves it for later, and a draft equal to the file is not offered', async () => {
    const discarded = await opening({ revision: '0', content: '# Outro texto\n' });
    click('recovery-discard');
    await settle();
    expect([discarded.app.editing, discarded.bridge.drafts.size]).toEqual([false, 0]);

    const later = await opening({ revision: '0', content: '# Outro texto\n' });
    byId<HTMLDialogElement>('recovery-dialog').dispatchEvent(new Event('cancel', { cancelable: true }));
    await settle();
    expect([later.app.editing, later.bridge.drafts.size]).toEqual([false, 1]);

    const same = await opening({ revision: '0', content: sampleFiles()['README.md']! });
    expect([byId<HTMLDialogElement>('recovery-dialog').open, same.bridge.drafts.size]).toEqual([false, 0]);
  });
});

describe('"Salvar como…"', () => {
  async function refused(code: CommandError['code']) {
    const reader = await editing();
    reader.bridge.hold('saveDocument');
    type('# Rascunho\n');
    const saving = reader.app.saveDocument();
    await settle();
    reader.bridge.pending('saveDocument')[0]!.reject({ code, message: 'recusado' });
    await saving;
    await settle();
    return reader;
  }

  it('is offered when the file was removed; the copy inside the folder opens, in place of the draft', async () => {
    const { bridge, app } = await refused('notFound');
    expect(byId<HTMLDialogElement>('missing-dialog').open).toBe(true);
    bridge.saveAsTarget = 'guias/copia.md';
    click('missing-save-as');
    await settle(10);
    // The native side chose the place: the page sent only the document it came from.
    expect(bridge.callsOf('saveDocumentAs')).toEqual([[1, 'README.md', '# Rascunho\n']]);
    expect(bridge.files.get('guias/copia.md')).toBe('# Rascunho\n');
    expect([app.editing, app.current?.path]).toEqual([false, 'guias/copia.md']);
    expect(bridge.callsOf('discardDraft')).toContainEqual([1, 'README.md']);
  });

  it('is offered in the conflict dialog; a cancelled dialog keeps the draft, a copy outside the folder is named', async () => {
    const { bridge, app, editor } = await refused('conflict');
    click('conflict-save-as');
    await settle(10);
    expect([app.editing, editor.dirty, bridge.callsOf('saveDocumentAs').length]).toEqual([true, true, 1]);

    bridge.hold('saveDocument');
    const saving = app.saveDocument();
    await settle();
    bridge.pending('saveDocument')[0]!.reject({ code: 'conflict', message: 'recusado' });
    await saving;
    await settle();
    bridge.saveAsTarget = '/em/outro/lugar.md';
    click('conflict-save-as');
    await settle(10);
    expect([toast(), app.editing, editor.dirty, state()[0]]).toEqual([copySavedText('/em/outro/lugar.md'), true, false, 'Sem alterações']);
  });
});
