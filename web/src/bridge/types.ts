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
} as const satisfies Record<keyof NativeBridge, string>;
