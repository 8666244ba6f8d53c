// The parts of the window that plug into ReaderApp from their own modules: the editor, find,
// print, preferences and the two dialogs of the status bar and header. ReaderApp works
// without any of them (the reader alone); each one, once built, is handed in at construction.
import type { DocumentPayload } from './bridge/types';

/** What a find shows: the current match (1-based, 0 when none), the count, and whether it was capped. */
export interface SearchResult {
  readonly count: number;
  readonly position: number;
  readonly truncated: boolean;
}

/** The editor panel that takes the reading area's place in edit mode. */
export interface EditorPanel {
  /** Inserted by ReaderApp into the reading section, before the scroll area. */
  readonly root: HTMLElement;
  /** True while the draft differs from the last saved text. */
  readonly dirty: boolean;
  open(document: DocumentPayload, workspaceId: number): void;
  close(): void;
  /** Read-only text and no way out while a transition waits for the user. */
  setLocked(locked: boolean): void;
  focus(): void;
  /** Undoes or redoes in the draft's own history when the text holds the focus; false otherwise. */
  stepHistory?(command: 'undo' | 'redo'): boolean;
  /** Shows the heading `anchor` of the preview. */
  scrollToAnchor(anchor: string): void;
  /** The draft, newline-normalised (what is previewed, searched, printed and saved). */
  readonly content: string;
  /** Finds `query` in the draft (the find bar while editing). */
  find(query: string): SearchResult;
  /** Steps to the next (1) or previous (-1) match, wrapping around. */
  moveSearch(step: 1 | -1): SearchResult;
  readonly searchResult: SearchResult;
  /** Text area at 14 × zoom / 100 px, preview at 17 × zoom / 100 px. */
  setZoom(zoom: number): void;
  /** Makes `text` (the draft as it was sent) the last saved text. */
  markSaved(text: string): void;
  /** "Salvando…" and no second save while true; typing goes on. */
  setSaving(saving: boolean): void;
  /** Replaces the draft by a recovered one, as one edit that Ctrl+Z undoes. */
  recover?(text: string): void;
  /** A notice about the document on disk beside the editor's state (null clears it). */
  setNotice?(text: string | null): void;
}

/** What the editor panel reports to the shell. */
export interface EditorCallbacks {
  /** After every edit of the draft. */
  onChange(): void;
  /** The save button. */
  onSave(): void;
  /** "Voltar à leitura". */
  onRead(): void;
  /** A link clicked in the preview. */
  onFollow(href: string): void;
}

/** Find in the document shown (the find bar). */
export interface FindPanel {
  open(): void;
  /** Opens the bar on `query` with its match number `matchIndex` (from 0, kept in range) active. */
  showMatch?(query: string, matchIndex: number): void;
  /** Hides the bar and clears every highlight. */
  close(): void;
  /** Searches again in the view now shown. */
  update(): void;
}

export interface PrintPanel {
  printCurrent(): void;
}

export interface PreferencesPanel {
  /** Applies the stored theme and zoom to the page (and stores them). */
  apply(): void;
  zoomBy(delta: number): void;
  resetZoom(): void;
  /** The theme chosen in the status bar. */
  setTheme(theme: string): void;
}

export interface AboutPanel {
  readonly isOpen: boolean;
  open(opener: HTMLElement): void;
  close(): void;
}

export interface SettingsPanel {
  readonly isOpen: boolean;
}

/** The sidebar's search of every document of the folder. */
export interface SearchPanel {
  /** Inserted by ReaderApp at the top of the sidebar. */
  readonly root: HTMLElement;
  /** Another folder became active (null: none yet): the query and results go. */
  reset(workspaceId: number | null): void;
  focus(): void;
}

export interface ShellComponents {
  search?: SearchPanel;
  editor?: EditorPanel;
  find?: FindPanel;
  printer?: PrintPanel;
  preferences?: PreferencesPanel;
  about?: AboutPanel;
  settings?: SettingsPanel;
}
