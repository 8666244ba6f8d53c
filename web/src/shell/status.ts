// The status line, the window title and the sidebar's mode word for the document on screen.
import type { DocumentPayload } from '../bridge/types';
import { formatKilobytes } from '../reader/format';

export interface DocumentStatus {
  statusText: string;
  title: string;
  modeWord: string;
}

/** The size is the one last read or saved, never the draft's. */
export function describeStatus(current: DocumentPayload, editing: boolean, dirty: boolean): DocumentStatus {
  const unsaved = editing && dirty;
  const mode = editing ? (unsaved ? 'Editando • Alterações não salvas' : 'Editando • Salvo') : 'Somente leitura';
  return {
    statusText: `${current.name} • ${formatKilobytes(current.byteLength)} KB • ${mode}`,
    title: `${unsaved ? '* ' : ''}${current.name} — Velinor`,
    modeWord: editing ? 'Editando' : 'Somente leitura',
  };
}
