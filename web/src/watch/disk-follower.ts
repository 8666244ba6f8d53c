// DiskFollower: what the page does when the native side reports changes made on disk in the
// active workspace ("workspace-changed"). The tree follows in place; the document on screen is
// read again and, when its revision really changed, reloaded silently while it is only read,
// or flagged in the editor while it is being edited: the draft is never touched.
import type { DocumentPayload } from '../bridge/types';
import type { Reread } from '../reader/document-sources';

export const CHANGED_ON_DISK = 'O arquivo mudou no disco';
export const REMOVED_FROM_DISK = 'O documento foi removido do disco. O texto na tela foi mantido.';
export const REMOVED_WHILE_EDITING = 'O arquivo foi removido do disco';
/** Where nothing can be watched, the open document is read again this often. */
export const POLL_MS = 3000;
/** The least time between two reads of the document on screen. */
export const MIN_CHECK_GAP_MS = 250;

/** The payload of "workspace-changed". */
export interface WorkspaceChange {
  workspaceId: number;
  /** Relative, "/"-separated paths that were created, written, removed or renamed. */
  paths: string[];
  /** Too many changes to list, or some were lost: everything shown must be looked at again. */
  rescan: boolean;
  /** False when not every folder can be watched (or none any more). */
  complete: boolean;
  warning: string | null;
}

/** The payload as sent, or null when it is not one. */
export function parseWorkspaceChange(payload: unknown): WorkspaceChange | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.workspaceId !== 'number' || !Array.isArray(p.paths)) return null;
  return {
    workspaceId: p.workspaceId,
    paths: p.paths.filter((path): path is string => typeof path === 'string'),
    rescan: p.rescan === true,
    complete: p.complete !== false,
    warning: typeof p.warning === 'string' ? p.warning : null,
  };
}

/** Whether a change at `changed` may concern the document at `path` (itself or a folder above it). */
export function touches(changed: string, path: string): boolean {
  return changed === path || path.startsWith(`${changed}/`);
}

/** What the follower needs from the shell. */
export interface FollowedShell {
  readonly workspaceId: number | null;
  /** The document on screen as last read or saved. */
  readonly current: DocumentPayload | null;
  readonly editing: boolean;
  /** True while the user's own flow (opening, navigating, saving, a question) is under way. */
  readonly busy: boolean;
  readDocument(workspaceId: number, path: string): Promise<DocumentPayload>;
  /** Shows `record` in place of the document on screen, at the same place. */
  refreshDocument(record: DocumentPayload): Promise<boolean>;
  /**
   * Reads the document `known` again where it is converted, comparing the revisions before
   * anything is converted: an unchanged document costs a read and nothing reaches the page.
   * When it changed, `accept` is asked, before the conversion, whether to show it in place.
   * Absent when the renderer cannot read documents: readDocument and refreshDocument serve.
   */
  rereadDocument?(workspaceId: number, known: DocumentPayload, accept: (record: DocumentPayload) => boolean): Promise<Reread>;
  /** The notice in the editor's state; null clears it. */
  setEditorNotice(text: string | null): void;
  followTree(paths: readonly string[], rescan: boolean): Promise<void>;
  notify(text: string): void;
}

export interface Clock {
  setTimeout(task: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

const realClock: Clock = {
  setTimeout: (task, ms) => globalThis.setTimeout(task, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

export class DiskFollower {
  private checking: Promise<void> | null = null;
  private again = false;
  private lastCheck = -Infinity;
  private poll: unknown = null;
  private warnedWorkspace: number | null = null;
  /** The path and revision already reported as changed or removed, so it is said once. */
  private reported: string | null = null;
  /** A change was found while editing: look again once editing ends. */
  private staleWhileEditing = false;
  private retryPending = false;

  constructor(
    private readonly shell: FollowedShell,
    private readonly clock: Clock = realClock,
  ) {}

  /** One "workspace-changed" event. */
  async handle(payload: unknown): Promise<void> {
    const change = parseWorkspaceChange(payload);
    if (change === null || change.workspaceId !== this.shell.workspaceId) return;
    this.setPolling(!change.complete);
    const tree = this.shell.followTree(change.paths, change.rescan);
    const current = this.shell.current;
    if (current !== null && (change.rescan || change.paths.some((p) => touches(p, current.path)))) {
      await this.check();
    }
    // Last, so that it is what the toast shows: it says more than a document's removal.
    if (change.warning !== null && this.warnedWorkspace !== change.workspaceId && change.workspaceId === this.shell.workspaceId) {
      this.warnedWorkspace = change.workspaceId;
      this.shell.notify(change.warning);
    }
    await tree;
  }

  /** Forgets everything about the previous document (another one is on screen). */
  documentChanged(): void {
    this.reported = null;
    this.staleWhileEditing = false;
  }

  /** Stops the periodic check (a new workspace, or the page going away). */
  stop(): void {
    this.setPolling(false);
  }

  /**
   * Reads the document on screen again and acts on what it finds. Checks never overlap and
   * come at most every MIN_CHECK_GAP_MS; a request during one runs once more after it.
   */
  check(): Promise<void> {
    if (this.checking !== null) {
      this.again = true;
      return this.checking;
    }
    this.checking = (async () => {
      try {
        do {
          this.again = false;
          const wait = this.lastCheck + MIN_CHECK_GAP_MS - this.clock.now();
          if (wait > 0) await new Promise<void>((resolve) => this.clock.setTimeout(resolve, wait));
          this.lastCheck = this.clock.now();
          await this.checkOnce();
        } while (this.again);
      } finally {
        this.checking = null;
      }
    })();
    return this.checking;
  }

  private async checkOnce(): Promise<void> {
    const shell = this.shell;
    const current = shell.current;
    const workspaceId = shell.workspaceId;
    if (current === null || workspaceId === null) return;
    if (shell.busy) {
      this.retryLater();
      return;
    }
    const accept = (record: DocumentPayload) => this.decide(current, workspaceId, record);
    const found =
      shell.rereadDocument !== undefined
        ? await shell.rereadDocument(workspaceId, current, accept)
        : await this.readOnPage(workspaceId, current, accept);
    // The user moved on meanwhile: the answer is about a document no longer shown.
    if (this.movedOn(current, workspaceId)) return;
    if (found === 'removed') this.removed(current.path);
    else if (found === 'unchanged') this.unchanged();
    // A save, a question or the user's own navigation decides what is shown; look again after.
    else if (found === 'overtaken') this.retryLater();
  }

  /** The read for a renderer that cannot read documents: the whole text comes to the page. */
  private async readOnPage(workspaceId: number, current: DocumentPayload, accept: (record: DocumentPayload) => boolean): Promise<Reread> {
    let record: DocumentPayload;
    try {
      record = await this.shell.readDocument(workspaceId, current.path);
    } catch {
      return 'removed';
    }
    if (accept(record)) await this.shell.refreshDocument(record);
    return 'changed';
  }

  private movedOn(current: DocumentPayload, workspaceId: number): boolean {
    return this.shell.current?.path !== current.path || this.shell.workspaceId !== workspaceId;
  }

  /**
   * A read found `record`: true when it is to be shown in place now; otherwise what it means
   * (the same revision, a change under the editor, a flow under way) is acted on here.
   */
  private decide(current: DocumentPayload, workspaceId: number, record: DocumentPayload): boolean {
    const shell = this.shell;
    if (this.movedOn(current, workspaceId)) return false;
    if (shell.busy) {
      this.retryLater();
      return false;
    }
    if (record.revision === shell.current?.revision) {
      // Back as it was (or our own save).
      this.unchanged();
      return false;
    }
    if (shell.editing) {
      this.reported = `changed:${record.revision}`;
      shell.setEditorNotice(CHANGED_ON_DISK);
      this.watchEditingEnd();
      return false;
    }
    this.reported = null;
    return true;
  }

  /** Nothing to say any more. */
  private unchanged(): void {
    if (this.reported !== null) this.shell.setEditorNotice(null);
    this.reported = null;
  }

  /** Said once per document. */
  private removed(path: string): void {
    const key = `removed:${path}`;
    if (this.reported === key) return;
    this.reported = key;
    if (this.shell.editing) this.shell.setEditorNotice(REMOVED_WHILE_EDITING);
    else this.shell.notify(REMOVED_FROM_DISK);
  }

  private retryLater(): void {
    if (this.retryPending) return;
    this.retryPending = true;
    this.clock.setTimeout(() => {
      this.retryPending = false;
      void this.check();
    }, MIN_CHECK_GAP_MS);
  }

  private watchEditingEnd(): void {
    if (this.staleWhileEditing) return;
    this.staleWhileEditing = true;
    const look = () => {
      if (!this.staleWhileEditing) return;
      if (this.shell.editing) {
        this.clock.setTimeout(look, 1000);
        return;
      }
      this.staleWhileEditing = false;
      void this.check();
    };
    this.clock.setTimeout(look, 1000);
  }

  private setPolling(on: boolean): void {
    if (!on) {
      if (this.poll !== null) this.clock.clearTimeout(this.poll);
      this.poll = null;
      return;
    }
    if (this.poll !== null) return;
    const tick = () => {
      this.poll = this.clock.setTimeout(tick, POLL_MS);
      if (!this.shell.busy) void this.check();
    };
    this.poll = this.clock.setTimeout(tick, POLL_MS);
  }
}
