// Opening a workspace: the start-up folder, the open dialog and dropped paths, then the
// activation that pre-renders the first document, commits the workspace on the native side
// and shows it. The later selection always wins; an overtaken one stops silently.
import type { NativeBridge, Workspace, WorkspaceKind } from '../bridge/types';
import { PartStream } from '../reader/document-parts';
import type { LoadDocument } from '../reader/document-sources';
import type { Renderer } from '../render/client';
import type { RequestVersion } from '../request-version';
import { sanitizeDocument, type PreparedDocument } from '../sanitize';
import type { SkeletonElements } from '../skeleton/skeleton';
import type { ExplorerTree } from '../tree/explorer-tree';

export const SELECTION_BUSY = 'Aguarde a seleção em andamento e tente novamente.';
export const FIRST_ITEM_OPENED =
  'Foi aberto o primeiro item. Arraste uma pasta para navegar por vários documentos.';

/** What opening a workspace needs of the shell around it (ReaderApp). */
export interface OpeningShell {
  readonly bridge: NativeBridge;
  readonly ui: SkeletonElements;
  readonly requests: RequestVersion;
  readonly workspaceRequests: RequestVersion;
  readonly tree: ExplorerTree;
  notify(x: unknown): void;
  transition<T>(action: () => Promise<T>): Promise<T | false>;
  /** Brings the window up to date with the state (controls, views, status). */
  changed(): void;
  showLoading(busy: boolean): void;
  setDropVisible(visible: boolean): void;
  commitWorkspace(workspace: Workspace): void;
  selectCurrent(workspaceId: number): void;
  /** Shows the document read last in the folder `workspaceId`, where the reader left it. */
  reopenLastPlace(workspaceId: number): Promise<void>;
  readonly loadDocument: LoadDocument;
}

export class WorkspaceOpening {
  /** A workspace source (the open dialog or a dropped path) is being resolved. */
  selecting = false;
  /** The document-request version of the activation in flight. */
  activating: number | null = null;

  constructor(
    private readonly shell: OpeningShell,
    /** Renders the first document ahead of the activation: the reading view's renderer. */
    private readonly renderer: Renderer,
  ) {}

  async start(dispatched?: () => void): Promise<void> {
    const { shell, renderer } = this;
    const v = shell.workspaceRequests.next();
    // The start-up folder usually comes with a document: start its renderer meanwhile.
    renderer.prepare?.();
    let activation: Promise<void> | undefined;
    try {
      let workspace = await shell.bridge.startupWorkspace();
      // Started without a path: the folder opened last, with its last document and place.
      const reopened = workspace === null && (workspace = await shell.bridge.reopenLastFolder()) !== null;
      performance.mark('startup-workspace-answered');
      if (workspace?.initialDocument == null) renderer.discardPrepared?.();
      if (workspace !== null && shell.workspaceRequests.isCurrent(v)) activation = this.activate(workspace, v);
      dispatched?.();
      await activation;
      if (reopened && workspace !== null && shell.workspaceRequests.isCurrent(v)) await shell.reopenLastPlace(workspace.id);
    } catch (error) {
      if (activation === undefined) {
        renderer.discardPrepared?.();
        dispatched?.();
      }
      if (shell.workspaceRequests.isCurrent(v)) shell.notify(error);
    }
  }

  choose(kind: WorkspaceKind): Promise<void> {
    return this.selectWorkspace(() => this.shell.bridge.chooseWorkspace(kind));
  }

  /** Paths dropped on the window: only the first is opened. */
  drop(paths: readonly string[]): Promise<void> {
    this.shell.setDropVisible(false);
    const first = paths[0];
    if (first === undefined) return Promise.resolve();
    return this.selectWorkspace(
      () => this.shell.bridge.openDroppedPath(first),
      paths.length > 1 ? FIRST_ITEM_OPENED : undefined,
    );
  }

  async selectWorkspace(source: () => Promise<Workspace | null>, followUp?: string): Promise<void> {
    const { shell } = this;
    if (this.selecting) {
      shell.notify(SELECTION_BUSY);
      return;
    }
    await shell.transition(async () => {
      if (this.selecting) {
        shell.notify(SELECTION_BUSY);
        return false;
      }
      let workspace: Workspace | null;
      this.setSelecting(true);
      try {
        workspace = await source();
      } catch (error) {
        shell.notify(error);
        return false;
      } finally {
        this.setSelecting(false);
      }
      if (workspace === null) return false;
      const v = shell.workspaceRequests.next();
      try {
        await this.activate(workspace, v);
        if (shell.workspaceRequests.isCurrent(v) && followUp !== undefined) shell.notify(followUp);
      } catch (error) {
        if (shell.workspaceRequests.isCurrent(v)) shell.notify(error);
      }
      return true;
    });
  }

  private setSelecting(selecting: boolean): void {
    this.selecting = selecting;
    this.shell.changed();
  }

  async activate(workspace: Workspace, v: number): Promise<void> {
    const { shell, renderer } = this;
    const d = shell.requests.next();
    renderer.cancel();
    this.activating = d;
    shell.changed();
    let prepared: PreparedDocument | undefined;
    let parts: PartStream | undefined;
    try {
      const content = workspace.initialDocument?.content;
      if (content !== undefined) {
        shell.showLoading(true);
        if (renderer.renderInParts !== undefined) {
          // Only the beginning is waited for: the rest goes on converting while the folder
          // is committed and shown, and comes below it.
          const render = renderer.renderInParts.bind(renderer);
          parts = new PartStream((onPart) => render(content, onPart));
          await parts.first;
          performance.mark('initial-document-converted');
        } else {
          prepared = sanitizeDocument(await renderer.render(content));
          performance.mark('initial-document-sanitized');
        }
        if (!shell.workspaceRequests.isCurrent(v)) return;
      }
      await shell.bridge.activateWorkspace(workspace.id);
      performance.mark('workspace-activated');
      if (!shell.workspaceRequests.isCurrent(v)) return;
    } catch (error) {
      if (!shell.requests.isCurrent(d) || !shell.workspaceRequests.isCurrent(v)) return;
      if (parts !== undefined) renderer.cancel();
      throw error;
    } finally {
      if (this.activating === d) {
        this.activating = null;
        shell.changed();
      }
      if (shell.requests.isCurrent(d)) shell.showLoading(false);
    }
    shell.commitWorkspace(workspace);
    const treeLoaded = shell.tree.load(workspace.id);
    const initial = workspace.initialDocument;
    if (initial !== null) {
      await shell.loadDocument(initial.path, '', true, initial, false, prepared, parts);
    } else {
      this.showOpenFolderWelcome();
    }
    await treeLoaded;
    if (!shell.workspaceRequests.isCurrent(v)) return;
    shell.selectCurrent(workspace.id);
    if (workspace.warning !== null) shell.notify(workspace.warning);
  }

  /** The welcome of a folder opened without a document; the start texts never come back. */
  private showOpenFolderWelcome(): void {
    const welcome = this.shell.ui.welcome;
    const doc = welcome.ownerDocument;
    welcome.querySelector('h1')?.replaceChildren('Sua documentação,', doc.createElement('br'), 'ao seu alcance.');
    welcome.querySelector('p')?.replaceChildren('Escolha um arquivo na lista ao lado para começar a leitura.');
  }
}
