// The shell's side of editing: entering and leaving edit mode, the one save in flight, the
// conflict dialog, and the guard every flow that leaves the document passes through so that a
// draft is never dropped without the user's say. The draft itself lives only in the editor.
import type { CommandError, DocumentPayload, NativeBridge, Workspace } from '../bridge/types';
import type { RequestVersion } from '../request-version';
import { ask } from '../ask';
import type { EditorPanel } from '../panels';
import type { LoadDocument } from '../reader/document-sources';
import type { SkeletonElements } from '../skeleton/skeleton';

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
  modalOpen(): boolean;
  reload(): Promise<void>;
  readonly loadDocument: LoadDocument;
}

export function isConflict(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as Partial<CommandError>).code === 'conflict';
}

export class EditSession {
  editing = false;
  transitioning = false;
  /** The single save in flight; settles to whether it succeeded. */
  saving: Promise<boolean> | null = null;
  readView: ReadView | null = null;
  /** Raised on entering edit mode, so a late save reply knows it belongs to another edit. */
  private session = 0;

  constructor(private readonly shell: EditShell) {}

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
    return answer === 'discard';
  }

  /**
   * Saves the draft against the revision it was based on. A request while a save is in flight
   * shares that save's outcome. Every failure keeps the draft, still marked as changed.
   */
  saveDocument(): Promise<boolean> {
    if (this.saving !== null) return this.saving;
    const { shell } = this;
    const editor = shell.editor;
    const record = shell.current;
    const workspace = shell.workspace;
    if (!this.editing || editor === undefined || record === null || workspace === null) return Promise.resolve(false);
    if (!editor.dirty) return Promise.resolve(true);
    const text = editor.content;
    const session = this.session;
    editor.setSaving(true);
    const flight: Promise<boolean> = this.send(editor, workspace.id, record, text, session).finally(() => {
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
      }
      return true;
    } catch (error) {
      shell.notify(error);
      if (isConflict(error)) void this.showConflict();
      return false;
    }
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
        [ui['conflict-reload'], 'reload'],
      ],
      'continue',
    );
    if (answer === 'reload') await shell.reload();
    else if (this.editing) shell.editor?.focus();
  }
}
