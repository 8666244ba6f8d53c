// A NativeBridge for tests: answers from an in-memory folder, and can hold any operation's
// calls so a test settles them later, in any order, with the folder's answer or a failure.
import type { DirectoryPage, DocumentPayload, LastPlace, NativeBridge, RecentFolder, RecoveredDraft, SavedCopy, SearchPage, Workspace } from '../../src/bridge/types';

type Operation = keyof NativeBridge;

export interface HeldCall {
  op: Operation;
  args: unknown[];
  /** Settles with what the folder answers now. */
  release(): void;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

const encoder = new TextEncoder();

export function payload(path: string, content: string, revision = '0', writable = true): DocumentPayload {
  return { path, name: path.slice(path.lastIndexOf('/') + 1), content, byteLength: encoder.encode(content).byteLength, revision, writable };
}

export class FakeBridge implements NativeBridge {
  /** Documents and images by relative path; folders are implied by the paths. */
  readonly files = new Map<string, string>();
  /** Documents that cannot be written. */
  readonly readOnly = new Set<string>();
  readonly calls: Array<{ op: Operation; args: unknown[] }> = [];
  private readonly held = new Set<Operation>();
  private readonly waiting: HeldCall[] = [];
  /** The recent list, the workspace each entry opens, the last one reopened and the places. */
  readonly recent: Array<{ folder: RecentFolder; workspace: Workspace }> = [];
  lastFolder: Workspace | null = null;
  readonly places = new Map<number, LastPlace>();
  /** The drafts kept for recovery, by path. */
  readonly drafts = new Map<string, RecoveredDraft>();
  /**
   * What the save dialog of "Salvar como…" answers: a path relative to the folder, a full path
   * outside it (starting with "/"), or null for a cancelled dialog.
   */
  saveAsTarget: string | null = null;
  nextWorkspace: Workspace | null = null;
  startup: Workspace | null = null;
  pageSize = 200;

  constructor(files: Record<string, string> = {}) {
    for (const [path, content] of Object.entries(files)) this.files.set(path, content);
  }

  /** Holds every later call of `op` until the test settles it. */
  hold(...ops: Operation[]): this {
    for (const op of ops) this.held.add(op);
    return this;
  }

  /** The held calls of `op` not settled yet, oldest first. */
  pending(op: Operation): HeldCall[] {
    return this.waiting.filter((call) => call.op === op);
  }

  callsOf(op: Operation): unknown[][] {
    return this.calls.filter((call) => call.op === op).map((call) => call.args);
  }

  workspace(id: number, initial: string | null = 'README.md', warning: string | null = null): Workspace {
    return {
      id,
      name: `Pasta ${id}`,
      rootPath: `/docs/pasta-${id}`,
      initialDocument: initial === null ? null : this.record(initial),
      warning,
    };
  }

  record(path: string): DocumentPayload {
    const content = this.files.get(path);
    if (content === undefined) throw 'O arquivo não foi encontrado.';
    return payload(path, content, '0', !this.readOnly.has(path));
  }

  private answer<T>(op: Operation, args: unknown[], compute: () => T | Promise<T>): Promise<T> {
    this.calls.push({ op, args });
    if (!this.held.has(op)) return Promise.resolve().then(compute);
    return new Promise<T>((resolve, reject) => {
      const call: HeldCall = {
        op,
        args,
        release: () => {
          settle();
          Promise.resolve().then(compute).then(resolve, reject);
        },
        resolve: (value) => {
          settle();
          resolve(value as T);
        },
        reject: (reason) => {
          settle();
          reject(reason);
        },
      };
      const settle = () => this.waiting.splice(this.waiting.indexOf(call), 1);
      this.waiting.push(call);
    });
  }

  contextMenuStatus() {
    return this.answer('contextMenuStatus', [], () => 'disabled' as const);
  }
  setContextMenuEnabled(enabled: boolean) {
    return this.answer('setContextMenuEnabled', [enabled], () => (enabled ? 'enabled' : 'disabled') as 'enabled' | 'disabled');
  }
  chooseWorkspace(kind: 'file' | 'folder') {
    return this.answer('chooseWorkspace', [kind], () => this.nextWorkspace);
  }
  openDroppedPath(path: string) {
    return this.answer('openDroppedPath', [path], () => this.nextWorkspace);
  }
  startupWorkspace() {
    return this.answer('startupWorkspace', [], () => this.startup);
  }
  activateWorkspace(workspaceId: number) {
    return this.answer('activateWorkspace', [workspaceId], () => undefined);
  }
  listDirectory(workspaceId: number, path: string, offset: number) {
    return this.answer('listDirectory', [workspaceId, path, offset], (): DirectoryPage => {
      const prefix = path === '' ? '' : `${path}/`;
      const names = new Map<string, boolean>();
      for (const key of this.files.keys()) {
        if (!key.startsWith(prefix)) continue;
        const rest = key.slice(prefix.length);
        const name = rest.split('/', 1)[0]!;
        if (rest.includes('/') || name.toLowerCase().endsWith('.md')) names.set(name, names.get(name) || rest.includes('/'));
      }
      const entries = [...names].map(([name, isDirectory]) => ({ name, path: prefix + name, isDirectory }));
      const page = entries.slice(offset, offset + this.pageSize);
      const next = offset + page.length;
      return { entries: page, total: entries.length, nextOffset: next < entries.length ? next : null };
    });
  }
  readDocument(workspaceId: number, path: string) {
    return this.answer('readDocument', [workspaceId, path], () => this.record(path));
  }
  saveDocument(workspaceId: number, path: string, content: string, expectedRevision: string) {
    return this.answer('saveDocument', [workspaceId, path, content, expectedRevision], () => {
      this.files.set(path, content);
      return payload(path, content, String(Number(expectedRevision) + 1));
    });
  }
  closeWindow() {
    return this.answer('closeWindow', [], () => undefined);
  }
  readImage(workspaceId: number, path: string) {
    return this.answer('readImage', [workspaceId, path], () => {
      const content = this.files.get(path);
      if (content === undefined) throw 'Imagem ausente.';
      return encoder.encode(content).buffer as ArrayBuffer;
    });
  }
  openExternal(url: string) {
    return this.answer('openExternal', [url], () => undefined);
  }
  printDocument() {
    return this.answer('printDocument', [], () => undefined);
  }
  /** Every document holding the query (ignoring ASCII case), `pageSize` results a page. */
  searchWorkspace(workspaceId: number, query: string, offset: number) {
    return this.answer('searchWorkspace', [workspaceId, query, offset], (): SearchPage => {
      const wanted = query.toLowerCase();
      const paths = [...this.files.keys()].filter((path) => path.toLowerCase().endsWith('.md'));
      const results = paths.flatMap((path) => {
        const content = this.files.get(path)!;
        const at = content.toLowerCase().indexOf(wanted);
        if (at < 0) return [];
        const lineStart = content.lastIndexOf('\n', at) + 1;
        const lineEnd = content.indexOf('\n', at);
        const text = content.slice(lineStart, lineEnd < 0 ? undefined : lineEnd);
        const start = at - lineStart;
        const matchCount = content.toLowerCase().split(wanted).length - 1;
        const line = content.slice(0, at).split('\n').length;
        return [{ path, name: path.slice(path.lastIndexOf('/') + 1), matchCount, snippets: [{ line, matchIndex: 0, text, start, end: start + query.length }] }];
      });
      const page = results.slice(offset, offset + this.pageSize);
      const next = offset + page.length;
      return { results: page, searched: paths.length, skipped: 0, nextOffset: next < results.length ? next : null };
    });
  }
  recentFolders() {
    return this.answer('recentFolders', [], () => this.recent.map(({ folder }) => folder));
  }
  openRecentFolder(index: number) {
    return this.answer('openRecentFolder', [index], () => {
      const entry = this.recent[index];
      if (entry === undefined) throw 'Esta pasta não está mais na lista de pastas recentes.';
      return entry.workspace;
    });
  }
  forgetRecentFolder(index: number) {
    return this.answer('forgetRecentFolder', [index], () => {
      this.recent.splice(index, 1);
      return this.recent.map(({ folder }) => folder);
    });
  }
  reopenLastFolder() {
    return this.answer('reopenLastFolder', [], () => this.lastFolder);
  }
  lastPlace(workspaceId: number) {
    return this.answer('lastPlace', [workspaceId], () => this.places.get(workspaceId) ?? null);
  }
  rememberPlace(workspaceId: number, path: string, place: number) {
    return this.answer('rememberPlace', [workspaceId, path, place], () => {
      this.places.set(workspaceId, { path, place });
    });
  }
  saveDocumentAs(workspaceId: number, path: string, content: string) {
    return this.answer('saveDocumentAs', [workspaceId, path, content], (): SavedCopy | null => {
      const target = this.saveAsTarget;
      if (target === null) return null;
      if (target.startsWith('/')) return { path: target, document: null };
      this.files.set(target, content);
      return { path: `/docs/pasta-${workspaceId}/${target}`, document: payload(target, content) };
    });
  }
  keepDraft(workspaceId: number, path: string, revision: string, content: string) {
    return this.answer('keepDraft', [workspaceId, path, revision, content], () => {
      this.drafts.set(path, { revision, content });
    });
  }
  recoveredDraft(workspaceId: number, path: string) {
    return this.answer('recoveredDraft', [workspaceId, path], () => this.drafts.get(path) ?? null);
  }
  discardDraft(workspaceId: number, path: string) {
    return this.answer('discardDraft', [workspaceId, path], () => {
      this.drafts.delete(path);
    });
  }
}

/** Lets every flow run until it waits on something held (a few turns of the event loop). */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
