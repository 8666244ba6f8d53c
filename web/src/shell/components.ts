// The parts of the window that plug into ReaderApp from their own modules: the editor, find,
// print, preferences and the two dialogs of the status bar and header. ReaderApp works
// without any of them (the reader alone); each one, once built, is handed in at construction.
import type { DocumentPayload } from '../bridge/types';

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
  /** Shows the heading `anchor` of the preview. */
  scrollToAnchor(anchor: string): void;
}

/** Find in the document shown (the find bar). */
export interface FindPanel {
  open(): void;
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

export interface ShellComponents {
  editor?: EditorPanel;
  find?: FindPanel;
  printer?: PrintPanel;
  preferences?: PreferencesPanel;
  about?: AboutPanel;
  settings?: SettingsPanel;
}
