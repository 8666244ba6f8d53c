// The status line, the window title and the sidebar's mode word for the document on screen,
// and the texts of the window naming the open folder and document.
import type { DocumentPayload, Workspace } from '../bridge/types';
import { formatKilobytes } from '../reader/format';
import type { SkeletonElements } from '../skeleton/skeleton';

export interface DocumentStatus {
  statusText: string;
  title: string;
  modeWord: string;
}

/** Why "Editar" is off for a file that cannot be written, as its tooltip says. */
export const NOT_WRITABLE = 'Este arquivo é somente leitura: o sistema não permite gravá-lo.';

/**
 * The size is the one last read or saved, never the draft's. Reading is the mode of every
 * document; "somente leitura" is said only of a file that cannot be written.
 */
export function describeStatus(current: DocumentPayload, editing: boolean, dirty: boolean): DocumentStatus {
  const unsaved = editing && dirty;
  const reading = current.writable ? 'Leitura' : 'Leitura • somente leitura';
  const mode = editing ? (unsaved ? 'Editando • Alterações não salvas' : 'Editando • Salvo') : reading;
  return {
    statusText: `${current.name} • ${formatKilobytes(current.byteLength)} KB • ${mode}`,
    title: `${unsaved ? '* ' : ''}${current.name} — Velinor`,
    modeWord: editing ? 'Editando' : 'Leitura',
  };
}

/** Writes `status`; it runs on every keystroke in the editor, so unchanged texts are not written again. */
export function showStatus(ui: SkeletonElements, status: DocumentStatus): void {
  const doc = ui.document.ownerDocument;
  if (ui['status-text'].textContent !== status.statusText) ui['status-text'].textContent = status.statusText;
  if (doc.title !== status.title) doc.title = status.title;
  const modeWord = ui.sidebar.querySelector('.sidebar-bottom > span:last-of-type');
  if (modeWord !== null && modeWord.textContent !== status.modeWord) modeWord.textContent = status.modeWord;
}

/** The texts of a folder just opened, before any document is chosen. */
export function showFolderOpened(ui: SkeletonElements, workspace: Workspace): void {
  ui.document.ownerDocument.title = 'Velinor';
  ui['workspace-name'].textContent = workspace.name;
  ui['workspace-name'].title = workspace.rootPath;
  ui['document-path'].textContent = 'Selecione um documento';
  ui['document-path'].removeAttribute('title');
  ui['status-text'].textContent = 'Pasta aberta • Selecione um documento';
}

/** The path of the document on screen, in the document bar. */
export function showDocumentPath(ui: SkeletonElements, path: string): void {
  ui['document-path'].textContent = path;
  ui['document-path'].title = path;
}
