// The records the native side answers with, and NativeBridge: the page's table of the
// native commands. The host transport and the demo bridge both implement it.

/** A document as read or saved. `path` is workspace-relative with "/" separators. */
export interface DocumentPayload {
  path: string;
  name: string;
  content: string;
  byteLength: number;
  /** Opaque token, handed back as `expectedRevision` when saving. */
  revision: string;
  /** False when the file cannot be written (no write permission for this user, or the read-only attribute), as found when it was read. */
  writable: boolean;
}

/** The result of the three commands that open a workspace. */
export interface Workspace {
  id: number;
  name: string;
  rootPath: string;
  initialDocument: DocumentPayload | null;
  warning: string | null;
}

export interface DirectoryEntry {
  name: string;
  path: string;
  isDirectory: boolean;
}

export interface DirectoryPage {
  entries: DirectoryEntry[];
  total: number;
  nextOffset: number | null;
}

/** One line of a document around a match; `start` and `end` are UTF-16 offsets in `text`. */
export interface SearchSnippet {
  /** 1-based line of the document. */
  line: number;
  /** The match's position among the document's matches, from 0. */
  matchIndex: number;
  text: string;
  start: number;
  end: number;
}

export interface SearchResult {
  path: string;
  name: string;
  matchCount: number;
  snippets: SearchSnippet[];
}

/**
 * One page of a search of the whole folder, in the tree's order. `searched` and `skipped`
 * count this page's stretch of the folder only; `nextOffset` is where the next page starts.
 */
export interface SearchPage {
  results: SearchResult[];
  searched: number;
  skipped: number;
  nextOffset: number | null;
}

export type ErrorCode = 'invalid' | 'permission' | 'notFound' | 'conflict' | 'tooLarge' | 'io';

/** The rejection value of saveDocument; every other operation rejects with a plain text. */
export interface CommandError {
  code: ErrorCode;
  message: string;
}

/** A draft kept for recovery: the revision of the document it was based on, and its text. */
export interface RecoveredDraft {
  revision: string;
  content: string;
}

/** Where "Salvar como…" wrote the draft; `document` when the copy lies inside the open folder. */
export interface SavedCopy {
  path: string;
  document: DocumentPayload | null;
}

/** A folder of the recent list; the native side keeps the list and its paths. */
export interface RecentFolder {
  name: string;
  /** As the user reads paths; shown only, never handed back. */
  path: string;
  /** False for a folder that was removed or moved since. */
  exists: boolean;
}

/** The document read last in a folder, and how far down it the reader was (pixels). */
export interface LastPlace {
  path: string;
  place: number;
}

/** "unsupported" is answered only by the demo bridge. */
export type ContextMenuStatus = 'disabled' | 'enabled' | 'needsUpdate' | 'unsupported';

export type WorkspaceKind = 'file' | 'folder';

/**
 * One operation per native command, with the command's argument keys. Each promise settles
 * once: with the result, or rejected with the command's message text (a CommandError for
 * saveDocument).
 */
export interface NativeBridge {
  contextMenuStatus(): Promise<ContextMenuStatus>;
  setContextMenuEnabled(enabled: boolean): Promise<ContextMenuStatus>;
  chooseWorkspace(kind: WorkspaceKind): Promise<Workspace | null>;
  openDroppedPath(path: string): Promise<Workspace | null>;
  startupWorkspace(): Promise<Workspace | null>;
  activateWorkspace(workspaceId: number): Promise<void>;
  listDirectory(workspaceId: number, path: string, offset: number): Promise<DirectoryPage>;
  readDocument(workspaceId: number, path: string): Promise<DocumentPayload>;
  saveDocument(
    workspaceId: number,
    path: string,
    content: string,
    expectedRevision: string,
  ): Promise<DocumentPayload>;
  closeWindow(): Promise<void>;
  readImage(workspaceId: number, path: string): Promise<ArrayBuffer>;
  openExternal(url: string): Promise<void>;
  printDocument(): Promise<void>;
  searchWorkspace(workspaceId: number, query: string, offset: number): Promise<SearchPage>;
  /**
   * "Salvar como…": the native save dialog chooses where `content` goes (null when cancelled);
   * written in the encoding and line breaks of the document `path`. Rejects with a CommandError.
   */
  saveDocumentAs(workspaceId: number, path: string, content: string): Promise<SavedCopy | null>;
  /** The folders opened last, the latest first (at most ten). */
  recentFolders(): Promise<RecentFolder[]>;
  /** Opens the folder at `index` of the recent list, as the open dialog would. */
  openRecentFolder(index: number): Promise<Workspace>;
  /** Removes the folder at `index` from the recent list; the list as it is then. */
  forgetRecentFolder(index: number): Promise<RecentFolder[]>;
  /** Started without a path: the folder opened last, when it still exists, or null. */
  reopenLastFolder(): Promise<Workspace | null>;
  /** The document read last in the active folder and the place in it, or null. */
  lastPlace(workspaceId: number): Promise<LastPlace | null>;
  /** The reader is `place` pixels down the document `path` of the active folder. */
  rememberPlace(workspaceId: number, path: string, place: number): Promise<void>;
  /** Keeps the unsaved draft of a document so that it survives the program's end. */
  keepDraft(workspaceId: number, path: string, revision: string, content: string): Promise<void>;
  /** The draft kept for a document, or null. */
  recoveredDraft(workspaceId: number, path: string): Promise<RecoveredDraft | null>;
  /** Forgets the draft kept for a document. */
  discardDraft(workspaceId: number, path: string): Promise<void>;
}

/** The command name behind each operation, for transports that call commands by name. */
export const COMMAND_NAMES = {
  contextMenuStatus: 'context_menu_status',
  setContextMenuEnabled: 'set_context_menu_enabled',
  chooseWorkspace: 'choose_workspace',
  openDroppedPath: 'open_dropped_path',
  startupWorkspace: 'startup_workspace',
  activateWorkspace: 'activate_workspace',
  listDirectory: 'list_directory',
  readDocument: 'read_document',
  saveDocument: 'save_document',
  closeWindow: 'close_window',
  readImage: 'read_image',
  openExternal: 'open_external',
  printDocument: 'print_document',
  searchWorkspace: 'search_workspace',
  saveDocumentAs: 'save_document_as',
  recentFolders: 'recent_folders',
  openRecentFolder: 'open_recent_folder',
  forgetRecentFolder: 'forget_recent_folder',
  reopenLastFolder: 'reopen_last_folder',
  lastPlace: 'last_place',
  rememberPlace: 'remember_place',
  keepDraft: 'keep_draft',
  recoveredDraft: 'recovered_draft',
  discardDraft: 'discard_draft',
} as const satisfies Record<keyof NativeBridge, string>;
