// The shell's side of editing: entering and leaving edit mode, the one save in flight, the
// conflict dialog, and the guard every flow that leaves the document passes through so that a
// draft is never dropped without the user's say. The draft itself lives only in the editor.
import type { CommandError, DocumentPayload, NativeBridge, RecoveredDraft, Workspace } from '../bridge/types';
import type { RequestVersion } from '../request-version';
import { ask } from '../ask';
import type { EditorPanel } from '../panels';
import type { LoadDocument } from '../reader/document-sources';
import type { SkeletonElements } from '../skeleton/skeleton';
import { DraftKeeper } from './draft-keeper';
import { normalizeNewlines } from './draft-text';

export const RECOVERY_TEXT = 'Este documento tem um rascunho que não foi salvo quando o Velinor foi encerrado.';
export const RECOVERY_CHANGED_TEXT =
  'Este documento tem um rascunho que não foi salvo quando o Velinor foi encerrado. O arquivo foi alterado no disco depois disso: ao recuperar, o rascunho substitui o texto atual no editor, e o arquivo só muda quando você salvar.';

/** The reading view's state taken when editing begins and restored when it ends. */
export interface ReadView {
  sourceMode: boolean;
  outline: boolean;
  scrollTop: number;
}

/** What the session needs of the shell around it (ReaderApp). */
export interface EditShell {
  readonly bridge: NativeBridge;
  readonly ui: SkeletonElements;
  readonly requests: RequestVersion;
  readonly workspace: Workspace | null;
  readonly current: DocumentPayload | null;
  readonly sourceMode: boolean;
  readonly selecting: boolean;
  readonly activating: number | null;
  readonly editor: EditorPanel | undefined;
  /** Stops the reading view's render and its loading indicator. */
  stopReadingLoad(): void;
  closeSearch(): void;
  toggleOutline(show: boolean): void;
  /** Brings the window up to date with the state (controls, views, status). */
  changed(): void;
  notify(x: unknown): void;
  /** The draft was saved as `record`: it is now the document on screen. */
  documentSaved(record: DocumentPayload): void;
  /** Leaves edit mode and shows `record`, a copy just written by "Salvar como…". */
  openSavedCopy(record: DocumentPayload): Promise<boolean>;
  modalOpen(): boolean;
  reload(): Promise<void>;
  readonly loadDocument: LoadDocument;
}

export function isConflict(error: unknown): boolean {
  return codeOf(error) === 'conflict';
}

function codeOf(error: unknown): CommandError['code'] | undefined {
  return typeof error === 'object' && error !== null ? (error as Partial<CommandError>).code : undefined;
}

/** Said when "Salvar como…" wrote the draft outside the open folder. */
export function copySavedText(path: string): string {
  return `Cópia salva em “${path}”.`;
}

export class EditSession {
  editing = false;
  transitioning = false;
  /** The single save in flight; settles to whether it succeeded. */
  saving: Promise<boolean> | null = null;
  readView: ReadView | null = null;
  /** Raised on entering edit mode, so a late save reply knows it belongs to another edit. */
  private session = 0;
  /** Keeps the unsaved draft where it survives the program's end. */
  private readonly keeper: DraftKeeper;

  constructor(private readonly shell: EditShell) {
    // The shell's bridge is read when a draft is handed on: it may not be set yet.
    this.keeper = new DraftKeeper(() => shell.bridge);
  }

  /** The draft changed: it is kept for recovery after a pause in typing. */
  draftChanged(): void {
    const { shell } = this;
    const editor = shell.editor;
    const workspace = shell.workspace;
    const current = shell.current;
    if (!this.editing || editor === undefined || workspace === null || current === null) return;
    this.keeper.changed({
      workspaceId: workspace.id,
      path: current.path,
      revision: current.revision,
      dirty: editor.dirty,
      content: () => editor.content,
    });
  }

  /**
   * `record` was opened for reading: a draft of it kept by an earlier run that ended without
   * saving is offered ("Recuperar rascunho" / "Descartar"). Recovering puts it in the editor,
   * marked as changed; the file is written only when the user saves.
   */
  async offerRecovery(workspaceId: number, record: DocumentPayload): Promise<void> {
    const { shell } = this;
    let draft: RecoveredDraft | null;
    try {
      draft = await shell.bridge.recoveredDraft(workspaceId, record.path);
    } catch {
      return;  // no recovery file to offer: nothing to say about it
    }
    const stillShown = () =>
      shell.workspace?.id === workspaceId && shell.current?.path === record.path && !this.editing && !this.transitioning;
    if (draft === null || !stillShown() || shell.modalOpen()) return;
    if (normalizeNewlines(draft.content) === normalizeNewlines(shell.current!.content)) {
      this.keeper.forget(workspaceId, record.path);
      return;
    }
    const ui = shell.ui;
    ui['recovery-description'].textContent = draft.revision === shell.current!.revision ? RECOVERY_TEXT : RECOVERY_CHANGED_TEXT;
    const answer = await ask(
      ui['recovery-dialog'],
      [
        [ui['recovery-restore'], 'restore'],
        [ui['recovery-discard'], 'discard'],
        [ui['recovery-later'], 'later'],
      ],
      'later',
    );
    if (answer === 'discard') this.keeper.forget(workspaceId, record.path);
    if (answer !== 'restore' || !stillShown()) return;
    this.beginEditing();
    if (this.editing) shell.editor?.recover?.(draft.content);
  }

  /** Replaces the reading area by the editor on the document shown. */
  beginEditing(): void {
    const { shell } = this;
    const editor = shell.editor;
    const workspace = shell.workspace;
    const current = shell.current;
    if (editor === undefined || workspace === null || current === null) return;
    if (this.editing || this.transitioning || shell.selecting || shell.activating !== null) return;
    // A document load still in flight must not replace the page under the editor.
    shell.requests.next();
    shell.stopReadingLoad();
    shell.closeSearch();
    this.readView = {
      sourceMode: shell.sourceMode,
      outline: !shell.ui.outline.hidden,
      scrollTop: shell.ui['reader-scroll'].scrollTop,
    };
    shell.toggleOutline(false);
    this.editing = true;
    this.session += 1;
    editor.open(current, workspace.id);
    shell.changed();
    editor.focus();
  }

  /** Leaves edit mode without asking: the transition that led here already settled the draft. */
  endEditing(): void {
    if (!this.editing) return;
    const { shell } = this;
    this.editing = false;
    shell.editor?.close();
    const readView = this.readView;
    this.readView = null;
    if (readView?.outline) shell.toggleOutline(true);
    shell.changed();
  }

  /** "Voltar à leitura": the last saved version, in the view, outline and place it had. */
  returnToReading(): Promise<boolean> {
    if (!this.editing || this.shell.current === null) return Promise.resolve(false);
    return this.transition(async () => {
      // Read after the transition: "Salvar" in the question may have replaced it.
      const current = this.shell.current;
      if (current === null) return false;
      return this.shell.loadDocument(current.path, '', false, current, true);
    });
  }

  /**
   * Runs an action that leaves the document on screen. While editing, the draft is settled
   * first; false when another transition or a dialog is open, or the user stayed.
   */
  async transition<T>(action: () => Promise<T>): Promise<T | false> {
    const { shell } = this;
    if (this.transitioning || shell.modalOpen()) return false;
    const editor = shell.editor;
    if (!this.editing || editor === undefined) return action();
    this.transitioning = true;
    editor.setLocked(true);
    shell.changed();
    try {
      return (await this.confirmChanges()) ? await action() : false;
    } finally {
      this.transitioning = false;
      editor.setLocked(false);
      shell.changed();
      if (this.editing) editor.focus();
    }
  }

  /** Whether the draft may be left: saved, unchanged, or discarded by the user. */
  async confirmChanges(): Promise<boolean> {
    if (this.saving !== null && !(await this.saving)) return false;
    if (!this.editing || !(this.shell.editor?.dirty ?? false)) return true;
    const ui = this.shell.ui;
    const answer = await ask(
      ui['unsaved-dialog'],
      [
        [ui['unsaved-save'], 'save'],
        [ui['unsaved-discard'], 'discard'],
        [ui['unsaved-cancel'], 'cancel'],
      ],
      'cancel',
    );
    if (answer === 'save') return this.saveDocument();
    if (answer === 'discard') {
      const { workspace, current } = this.shell;
      if (workspace !== null && current !== null) this.keeper.forget(workspace.id, current.path);
    }
    return answer === 'discard';
  }

  /**
   * Saves the draft against the revision it was based on. A request while a save is in flight
   * shares that save's outcome. Every failure keeps the draft, still marked as changed.
   */
  saveDocument(): Promise<boolean> {
    if (this.saving !== null) return this.saving;
    if (this.editing && this.shell.editor?.dirty === false) return Promise.resolve(true);
    return this.fly((editor, workspaceId, record, text, session) => this.send(editor, workspaceId, record, text, session));
  }

  /**
   * Runs the single save in flight (`write`) on the draft as it is now, with the editor marked
   * as saving meanwhile; false at once when there is nothing being edited.
   */
  private fly(
    write: (editor: EditorPanel, workspaceId: number, record: DocumentPayload, text: string, session: number) => Promise<boolean>,
  ): Promise<boolean> {
    const { shell } = this;
    const editor = shell.editor;
    const record = shell.current;
    const workspace = shell.workspace;
    if (!this.editing || editor === undefined || record === null || workspace === null) return Promise.resolve(false);
    editor.setSaving(true);
    const flight: Promise<boolean> = write(editor, workspace.id, record, editor.content, this.session).finally(() => {
      if (this.saving === flight) this.saving = null;
      editor.setSaving(false);
    });
    this.saving = flight;
    return flight;
  }

  private async send(
    editor: EditorPanel,
    workspaceId: number,
    record: DocumentPayload,
    text: string,
    session: number,
  ): Promise<boolean> {
    const { shell } = this;
    try {
      const saved = await shell.bridge.saveDocument(workspaceId, record.path, text, record.revision);
      // Applied only to the edit it belongs to; typing meanwhile stays marked as changed.
      if (this.editing && this.session === session && shell.workspace?.id === workspaceId && shell.current?.path === record.path) {
        editor.markSaved(text);
        shell.documentSaved(saved);
        // The save removed the recovery file; typing meanwhile is kept again, on the new revision.
        this.keeper.cancel();
        if (editor.dirty) this.draftChanged();
      }
      return true;
    } catch (error) {
      shell.notify(error);
      if (isConflict(error)) void this.showConflict();
      // Removed or renamed by another program: the draft can still go somewhere else.
      else if (codeOf(error) === 'notFound') void this.showMissing();
      return false;
    }
  }

  /**
   * "Salvar como…": the native save dialog chooses where the draft goes; written in the
   * document's encoding and line breaks. A copy inside the open folder is then shown; one
   * outside it is named. The draft counts as saved either way.
   */
  saveAs(): Promise<boolean> {
    if (this.saving !== null) return this.saving.then(() => false);
    return this.fly((editor, workspaceId, record, text, session) => this.sendCopy(editor, workspaceId, record, text, session));
  }

  private async sendCopy(
    editor: EditorPanel,
    workspaceId: number,
    record: DocumentPayload,
    text: string,
    session: number,
  ): Promise<boolean> {
    const { shell } = this;
    let copy;
    try {
      copy = await shell.bridge.saveDocumentAs(workspaceId, record.path, text);
    } catch (error) {
      shell.notify(error);
      return false;
    }
    if (copy === null) return false;
    this.keeper.forget(workspaceId, record.path);
    if (!this.editing || this.session !== session || shell.workspace?.id !== workspaceId) return true;
    editor.markSaved(text);
    if (copy.document !== null) {
      this.saving = null;  // the copy is shown once this save is over
      void shell.openSavedCopy(copy.document);
    } else {
      shell.notify(copySavedText(copy.path));
    }
    return true;
  }

  /** The file was moved or removed: keep editing, or save the draft somewhere else. */
  async showMissing(): Promise<void> {
    const { shell } = this;
    if (shell.modalOpen()) return;
    const ui = shell.ui;
    const answer = await ask(
      ui['missing-dialog'],
      [
        [ui['missing-save-as'], 'saveAs'],
        [ui['missing-continue'], 'continue'],
      ],
      'continue',
    );
    if (answer === 'saveAs') await this.saveAs();
    else if (this.editing) shell.editor?.focus();
  }

  /** The file changed on disk: keep editing, or reload (which asks about the draft first). */
  async showConflict(): Promise<void> {
    const { shell } = this;
    if (shell.modalOpen()) return;
    const ui = shell.ui;
    const answer = await ask(
      ui['conflict-dialog'],
      [
        [ui['conflict-continue'], 'continue'],
        [ui['conflict-save-as'], 'saveAs'],
        [ui['conflict-reload'], 'reload'],
      ],
      'continue',
    );
    if (answer === 'reload') await shell.reload();
    else if (answer === 'saveAs') await this.saveAs();
    else if (this.editing) shell.editor?.focus();
  }
}
