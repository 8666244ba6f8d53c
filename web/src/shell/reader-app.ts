// ReaderApp: the page's one controller. Builds the window, holds the state (the active
// workspace, the document on screen and the flags that keep asynchronous flows apart) and
// runs every flow that changes it. Stale work is recognised by RequestVersion counters and
// dropped without touching the page. What the reader sees of a document is ReadingView's; the
// window's buttons and keys run the page's commands (commands.ts), and every flow ends with one
// `changed()` that brings the controls, the reading area and the status up to date.
import type { DocumentPayload, NativeBridge, Workspace, WorkspaceKind } from '../bridge/types';
import { EditSession, type ReadView } from '../editor/edit-session';
import { RenderWorkerClient, type Renderer } from '../render/client';
import { NavigationHistory, type HistoryChange } from '../reader/history';
import { LinkNavigation } from '../reader/link-navigation';
import { PART_ELEMENT, type PartStream } from '../reader/document-parts';
import type { ReadingPlace } from '../reader/reading-place';
import { ReadingView, type Placement } from '../reader/reading-view';
import { followScrollBars } from '../reader/scroll-bars';
import { RequestVersion } from '../request-version';
import type { PreparedDocument } from '../sanitize';
import { buildSkeleton, type SkeletonElements } from '../skeleton/skeleton';
import { ExplorerTree } from '../tree/explorer-tree';
import { DiskFollower } from '../watch/disk-follower';
import { DocumentSources, type Reread } from '../reader/document-sources';
import type { EditorCallbacks, EditorPanel, ShellComponents } from '../panels';
import { FIRST_ITEM_OPENED, SELECTION_BUSY, WorkspaceOpening } from './workspace-opening';
import { describeStatus, showDocumentPath, showFolderOpened, showStatus } from './status';
import { bindCommands, runCommand, showCommandStates } from './window-controls';
import { Toast } from './toast';
import { RecentFoldersView } from './recent-folders';

/** How long the reading place waits after the last scroll before the native side keeps it. */
const PLACE_DELAY_MS = 800;

export { GENERIC_FAILURE, TOAST_MS, messageOf } from './toast';
export { ONLY_MARKDOWN } from '../reader/link-navigation';
export type { ReadView } from '../editor/edit-session';

export { ANCHOR_NOT_FOUND, DEFERRED_LAYOUT, NO_HEADINGS } from '../reader/reading-view';
export { FIRST_ITEM_OPENED, SELECTION_BUSY };

export type { Renderer };

export interface ReaderAppOptions {
  bridge: NativeBridge;
  /** The element whose content becomes the window. */
  app: HTMLElement;
  renderer?: Renderer;
  /** Builds the editor, find, print, preferences and dialogs once the skeleton exists. */
  components?: (app: ReaderApp) => ShellComponents;
}

export class ReaderApp {
  readonly ui: SkeletonElements;
  readonly bridge: NativeBridge;
  readonly history = new NavigationHistory();
  readonly tree: ExplorerTree;
  readonly requests = new RequestVersion();
  readonly workspaceRequests = new RequestVersion();
  readonly components: ShellComponents;

  workspace: Workspace | null = null;
  current: DocumentPayload | null = null;
  printing = false;
  /** The reading area: the document on screen, its outline, images and source. */
  private readonly view: ReadingView;
  private readonly toast: Toast;
  /** Where the documents shown come from: the render worker's reads, records, conversions. */
  private readonly sources: DocumentSources;
  /** The start-up folder, the open dialog, drops and activation. */
  private readonly opening: WorkspaceOpening;
  /** Edit mode, the save in flight and the guard on leaving a draft. */
  private readonly edit = new EditSession(this);
  /** Links of the document and the preview, and back and forward. */
  private readonly links = new LinkNavigation(this);
  /** The tree and the document on screen following changes made on disk. */
  private readonly disk: DiskFollower;
  /** The folders opened last, on the welcome screen and in the open buttons' menu. */
  readonly recent: RecentFoldersView;
  private loading = false;
  private closing = false;
  private placeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: ReaderAppOptions) {
    const app = this; // the follower reads the live state
    this.bridge = options.bridge;
    const renderer = options.renderer ?? new RenderWorkerClient();
    this.sources = new DocumentSources(renderer, (id, path) => this.bridge.readDocument(id, path));
    this.opening = new WorkspaceOpening(this, renderer);
    this.ui = buildSkeleton(options.app);
    this.toast = new Toast(this.ui.toast, this.ui['toast-text']);
    this.view = new ReadingView({
      elements: {
        document: this.ui.document,
        source: this.ui.source,
        scroll: this.ui['reader-scroll'],
        outlineLinks: this.ui['outline-links'],
        outline: this.ui.outline,
        layout: this.ui.layout,
        toggleOutline: this.ui['toggle-outline'],
        toggleSource: this.ui['toggle-source'],
        loading: this.ui.loading,
        opener: this.ui['file-tree'],
      },
      readImage: (id, imagePath) => this.bridge.readImage(id, imagePath),
      follow: (href) => this.run(() => this.links.follow(href)),
      notify: (x) => this.notify(x),
    });
    this.tree = new ExplorerTree({
      root: this.ui['file-tree'],
      bridge: this.bridge,
      onOpen: (path) => this.run(() => this.navigate(path)),
      onError: (error) => this.notify(error),
    });
    this.components = options.components?.(this) ?? {};
    this.disk = new DiskFollower({
      get workspaceId() {
        return app.workspace?.id ?? null;
      },
      get current() {
        return app.current;
      },
      get editing() {
        return app.editing;
      },
      get busy() {
        return app.loading || app.transitioning || app.saving !== null || app.activating !== null || app.selecting || app.modalOpen();
      },
      readDocument: (id, path) => this.bridge.readDocument(id, path),
      refreshDocument: (record) => this.refreshDocument(record),
      rereadDocument: !this.sources.rendererReads ? undefined : (id, known, accept) => this.rereadDocument(id, known, accept),
      setEditorNotice: (text) => this.components.editor?.setNotice?.(text),
      followTree: (paths, rescan) => this.tree.follow(paths, rescan),
      notify: (text) => this.notify(text),
    });
    const editor = this.components.editor;
    if (editor !== undefined) this.ui['reader-scroll'].before(editor.root);
    const search = this.components.search;
    if (search !== undefined) this.ui.sidebar.prepend(search.root);
    this.recent = new RecentFoldersView({
      bridge: this.bridge,
      welcome: this.ui['recent-welcome'],
      welcomeList: this.ui['recent-welcome-list'],
      menuButton: this.ui['open-recent'],
      menu: this.ui['recent-menu'],
      open: (index) => this.run(() => this.openRecent(index)),
      notify: (x) => this.notify(x),
    });
    this.ui['reader-scroll'].addEventListener('scroll', () => this.keepPlaceSoon(), { passive: true });
    followScrollBars(this.ui.document, () => this.ui.document.firstElementChild?.localName === PART_ELEMENT);
    bindCommands(this);
    this.components.preferences?.apply();
  }

  // ---- Page start, selection, activation ------------------------------------------------

  /**
   * Opens the workspace the program was started with, if any. `dispatched` is called once the
   * start-up answer has been acted on as far as handing its document to the renderer (or once
   * there is nothing to hand), whatever the outcome.
   */
  async start(dispatched?: () => void): Promise<void> {
    await this.opening.start(dispatched);
    // Opening a folder lists them too; without one, the welcome screen offers them.
    if (this.workspace === null) void this.recent.refresh();
  }

  /** Opens the folder at `index` of the recent list, with its last document and place. */
  async openRecent(index: number): Promise<void> {
    const before = this.workspace?.id;
    await this.opening.selectWorkspace(() => this.bridge.openRecentFolder(index));
    const workspace = this.workspace;
    if (workspace !== null && workspace.id !== before) await this.reopenLastPlace(workspace.id);
  }

  /** Shows the document read last in the folder, scrolled to where the reader left it. */
  async reopenLastPlace(workspaceId: number): Promise<void> {
    let last;
    try {
      last = await this.bridge.lastPlace(workspaceId);
    } catch {
      return;
    }
    if (last === null || this.workspace?.id !== workspaceId || this.editing) return;
    if (this.current?.path !== last.path && !(await this.navigate(last.path))) return;
    if (this.workspace?.id !== workspaceId || this.current?.path !== last.path) return;
    this.ui['reader-scroll'].scrollTop = last.place;
  }

  /** The native side keeps the document on screen and the place in it, after a pause. */
  private keepPlaceSoon(): void {
    if (this.placeTimer !== null) clearTimeout(this.placeTimer);
    this.placeTimer = setTimeout(() => {
      this.placeTimer = null;
      const { workspace, current } = this;
      if (workspace === null || current === null || this.editing) return;
      // A document still coming in parts has not got its height yet: its place comes later.
      if (this.loading) {
        this.keepPlaceSoon();
        return;
      }
      const place = Math.max(0, Math.round(this.ui['reader-scroll'].scrollTop));
      this.bridge.rememberPlace(workspace.id, current.path, place).catch(() => undefined);
    }, PLACE_DELAY_MS);
  }

  choose(kind: WorkspaceKind): Promise<void> {
    return this.opening.choose(kind);
  }

  /** Paths dropped on the window: only the first is opened. */
  drop(paths: readonly string[]): Promise<void> {
    return this.opening.drop(paths);
  }

  setDropVisible(visible: boolean): void {
    this.ui['drop-overlay'].hidden = !visible;
  }

  /** A workspace source (the open dialog or a dropped path) is being resolved. */
  get selecting(): boolean {
    return this.opening.selecting;
  }

  /** The document-request version of the activation in flight. */
  get activating(): number | null {
    return this.opening.activating;
  }

  /** Puts the window back to the welcome state of a freshly opened workspace. */
  commitWorkspace(workspace: Workspace): void {
    this.disk.stop();
    this.disk.documentChanged();
    this.closeSearch();
    this.endEditing();
    this.workspace = workspace;
    this.components.search?.reset(workspace.id);
    this.current = null;
    this.history.reset();
    this.view.clear();
    this.toggleOutline(false);
    this.hideToast();
    showFolderOpened(this.ui, workspace);
    this.showLoading(false);
    this.ui.welcome.hidden = false;
    this.changed();
    void this.recent.refresh();
  }

  /** Marks the document on screen in the tree while `workspaceId` is still the one shown. */
  selectCurrent(workspaceId: number): void {
    if (this.workspace?.id === workspaceId && this.current !== null) this.tree.select(this.current.path);
  }

  // ---- Documents -------------------------------------------------------------------------

  /**
   * Opens a result of the folder's search: the document (through the transition guard, unless
   * it is the one on screen) with the find bar on the query at the chosen match.
   */
  async openSearchResult(path: string, query: string, matchIndex: number): Promise<void> {
    if (this.current?.path !== path && !(await this.navigate(path))) return;
    if (this.current?.path === path) this.components.find?.showMatch?.(query, matchIndex);
  }

  /**
   * Opens a document of the workspace at `anchor`, or at `place` when the reader comes back to
   * where they were; false when refused, cancelled or failed.
   */
  navigate(path: string, anchor = '', pushHistory: HistoryChange = true, place?: ReadingPlace): Promise<boolean> {
    if (this.activating !== null) return Promise.resolve(false);
    return this.transition(() => this.loadDocument(path, anchor, pushHistory, undefined, false, undefined, undefined, place));
  }

  /**
   * Reads the folder and the document on screen again, keeping the reader's place: the tree
   * is brought up to date in place (its open folders stay open) and the document is shown in
   * place like a change on disk. While editing, the version on disk is shown where the reader
   * was before editing.
   */
  async reload(): Promise<void> {
    if (this.activating !== null) return;
    await this.transition(async () => {
      const workspace = this.workspace;
      if (workspace === null) return false;
      const treeFollowed = this.tree.follow([], true);
      const current = this.current;
      if (current !== null && this.editing) {
        await this.loadDocument(current.path, '', false, undefined, true);
      } else if (current !== null) {
        await this.refreshFromDisk(workspace.id, current.path);
      }
      await treeFollowed;
      this.selectCurrent(workspace.id);
      return true;
    });
  }

  /**
   * Reads the document on screen and shows it in place, converted in parts like any document
   * (a large one stays in parts); a failed read goes to the toast.
   */
  private async refreshFromDisk(workspaceId: number, path: string): Promise<void> {
    const v = this.requests.next();
    const placement = this.refreshPlacement(workspaceId, v, path);
    this.sources.cancel();
    this.showLoading(true);
    try {
      const document = await this.sources.load(workspaceId, path, {}, () => placement.isCurrent());
      if (document !== null) await this.view.refresh(document, placement);
    } catch (error) {
      if (this.requests.isCurrent(v)) this.notify(error);
    } finally {
      if (this.requests.isCurrent(v)) this.showLoading(false);
    }
  }

  /** Runs `change` (a new zoom, say) with the same block kept at the top of the view. */
  keepingPlace(change: () => void): void {
    const place = this.editing ? null : this.view.capturePlace();
    change();
    if (place !== null) this.view.restorePlace(place);
  }

  /** Keeps where the reader is in the current history entry, before leaving it. */
  rememberPlace(): void {
    if (this.current !== null && !this.editing) this.history.remember(this.view.capturePlace());
  }

  /** Brings the reader back to `place` in the document on screen. */
  restorePlace(place: ReadingPlace): void {
    this.view.restorePlace(place);
  }

  /**
   * Reads (unless `payload` is given), renders (unless `prepared` is given) and shows a
   * document. True when it was shown; a failure goes to the toast unless a newer request
   * overtook this one, and leaves the document on screen as it was.
   */
  async loadDocument(
    path: string,
    anchor = '',
    pushHistory: HistoryChange = true,
    payload?: DocumentPayload,
    restoreReadView = false,
    prepared?: PreparedDocument,
    parts?: PartStream,
    place?: ReadingPlace,
  ): Promise<boolean> {
    const workspace = this.workspace;
    if (workspace === null) return false;
    const v = this.requests.next();
    const isCurrent = () => this.requests.isCurrent(v);
    // A render handed in is the renderer's own, already under way for this document.
    if (parts === undefined) this.sources.cancel();
    this.showLoading(true);
    try {
      const given = { payload, prepared, parts, whole: restoreReadView };
      const document = await this.sources.load(workspace.id, path, given, isCurrent);
      if (document === null) return false;
      if (!(await this.view.show(document, this.placement(workspace.id, v, anchor, pushHistory, restoreReadView, place)))) return false;
      // The find bar counts again once the whole of a document shown in parts is there.
      if (document.kind === 'parts') this.components.find?.update();
      return true;
    } catch (error) {
      if (!isCurrent()) return false;
      this.notify(error);
      this.changed();
      return false;
    } finally {
      if (isCurrent()) this.showLoading(false);
    }
  }

  /** What showing the document of request `v` asks of the window. */
  private placement(
    workspaceId: number,
    v: number,
    anchor: string,
    pushHistory: HistoryChange,
    restoreReadView: boolean,
    place: ReadingPlace | undefined,
  ): Placement {
    return {
      workspaceId,
      anchor,
      place,
      isCurrent: () => this.requests.isCurrent(v),
      keptView: () => (restoreReadView ? this.readView : null),
      shown: (record) => this.documentShown(record, anchor, pushHistory),
    };
  }

  /** `record` is appearing in the reading area: it becomes the document on screen. */
  private documentShown(record: DocumentPayload, anchor: string, pushHistory: HistoryChange): void {
    // Leaving a history entry for another: where the reader was in it is kept for coming back.
    if (pushHistory !== false) this.rememberPlace();
    this.closeSearch();
    this.endEditing();
    if (this.current?.path !== record.path) this.disk.documentChanged();
    this.current = record;
    this.ui.welcome.hidden = true;
    showDocumentPath(this.ui, record.path);
    this.tree.select(record.path);
    if (pushHistory === true) this.history.push({ path: record.path, anchor });
    else if (pushHistory !== false) pushHistory();
    this.changed();
    this.keepPlaceSoon();
    const workspace = this.workspace;
    if (workspace !== null) this.run(() => this.edit.offerRecovery(workspace.id, record));
  }

  /** The event "workspace-changed". */
  diskChanged(payload: unknown): Promise<void> {
    return this.disk.handle(payload);
  }

  /**
   * Shows a newer version of the document on screen, already read, in place: the same block at
   * the top of the view, the same open `details`, the same view (formatted or source), no
   * history entry. Never while editing.
   */
  async refreshDocument(record: DocumentPayload): Promise<boolean> {
    const workspace = this.workspace;
    if (workspace === null || this.editing || this.current?.path !== record.path) return false;
    const v = this.requests.next();
    const placement = this.refreshPlacement(workspace.id, v, record.path);
    this.sources.cancel();
    try {
      const document = await this.sources.whole(record, () => placement.isCurrent());
      return document !== null && (await this.view.refresh(document, placement));
    } catch (error) {
      if (this.requests.isCurrent(v)) this.notify(error);
      return false;
    }
  }

  /** Reads the document on screen again through the render worker (see DocumentSources.reread). */
  private rereadDocument(workspaceId: number, known: DocumentPayload, accept: (record: DocumentPayload) => boolean): Promise<Reread> {
    const v = this.requests.next();
    const placement = this.refreshPlacement(workspaceId, v, known.path);
    return this.sources.reread(
      workspaceId,
      known,
      accept,
      (document) => this.view.refresh(document, placement),
      () => this.requests.isCurrent(v),
      (error) => this.notify(error),
    );
  }

  /** A newer version of the document on screen, shown in place for request `v`. */
  private refreshPlacement(workspaceId: number, v: number, path: string): Placement {
    const isCurrent = () => this.requests.isCurrent(v) && !this.editing && this.workspace?.id === workspaceId && this.current?.path === path;
    return {
      workspaceId,
      anchor: '',
      isCurrent,
      keptView: () => null,
      shown: (record) => {
        this.current = record;
        this.changed();
        this.components.find?.update();
      },
    };
  }

  showLoading(busy: boolean): void {
    this.loading = busy;
    this.view.showLoading(busy);
  }

  /** Scrolls to the heading or element named by `anchor` (already decoded); empty is the top. */
  scrollToAnchor(anchor: string, behavior: ScrollBehavior = 'auto'): void {
    this.view.scrollToAnchor(anchor, behavior);
  }

  toggleOutline(show: boolean): void {
    this.view.showOutline(show);
  }

  /** The formatted document or its source, in the reading area. */
  get sourceMode(): boolean {
    return this.view.sourceMode;
  }

  /** Shows the formatted document or its source, and search again in the one now shown. */
  toggleSource(): void {
    this.view.sourceMode = !this.view.sourceMode;
    this.changed();
    this.components.find?.update();
  }

  closeSearch(): void {
    this.components.find?.close();
  }

  // ---- Links and history -----------------------------------------------------------------

  moveHistory(step: -1 | 1): Promise<void> {
    return this.links.moveHistory(step);
  }

  // ---- Transitions, editing and closing ---------------------------------------------------

  /** True while a confirmation dialog or another modal dialog of the page is open. */
  modalOpen(): boolean {
    return (
      this.ui['unsaved-dialog'].open ||
      this.ui['conflict-dialog'].open ||
      this.ui['recovery-dialog'].open ||
      this.ui['missing-dialog'].open ||
      (this.components.about?.isOpen ?? false)
    );
  }

  get editing(): boolean {
    return this.edit.editing;
  }
  set editing(editing: boolean) {
    this.edit.editing = editing;
  }
  get transitioning(): boolean {
    return this.edit.transitioning;
  }
  /** The single save in flight; settles to whether it succeeded. */
  get saving(): Promise<boolean> | null {
    return this.edit.saving;
  }
  set saving(saving: Promise<boolean> | null) {
    this.edit.saving = saving;
  }
  get readView(): ReadView | null {
    return this.edit.readView;
  }
  set readView(readView: ReadView | null) {
    this.edit.readView = readView;
  }
  get editor(): EditorPanel | undefined {
    return this.components.editor;
  }

  /**
   * Runs an action that leaves the document on screen. While editing, the draft is settled
   * first; false when another transition or a dialog is open, or the user stayed.
   */
  transition<T>(action: () => Promise<T>): Promise<T | false> {
    return this.edit.transition(action);
  }

  beginEditing(): void {
    this.edit.beginEditing();
  }

  /** Saves the draft; a request while a save is in flight shares its outcome. */
  saveDocument(): Promise<boolean> {
    return this.edit.saveDocument();
  }

  /** Leaves edit mode without asking: the transition that led here already settled the draft. */
  endEditing(): void {
    this.edit.endEditing();
  }

  /**
   * "Desfazer" or "Refazer" of the window's context menu: through the editor's own history when
   * its text has the focus (the engine's undo knows nothing of it), else the engine's own for
   * the text field that has it.
   */
  stepEditHistory(command: unknown): void {
    if (command !== 'undo' && command !== 'redo') return;
    this.run(() => {
      if (this.editing && this.components.editor?.stepHistory?.(command) === true) return;
      this.ui.document.ownerDocument.execCommand(command);
    });
  }

  /** What the editor panel reports back to the shell. */
  editorCallbacks(): EditorCallbacks {
    return {
      onChange: () => {
        this.changed();
        this.edit.draftChanged();
        // The find bar counts matches in the draft while it is open.
        if (!this.ui['find-bar'].hidden) this.components.find?.update();
      },
      onSave: () => this.run(() => this.saveDocument()),
      onRead: () => this.run(() => this.edit.returnToReading()),
      onFollow: (href) => this.run(() => this.links.follow(href)),
    };
  }

  /** The draft was saved as `record`: it is now the document on screen. */
  documentSaved(record: DocumentPayload): void {
    this.current = record;
    this.view.setSource(record.content);
    this.changed();
  }

  /** Leaves edit mode (the draft was just written there) and shows the copy "Salvar como…" made. */
  openSavedCopy(record: DocumentPayload): Promise<boolean> {
    this.endEditing();
    return this.loadDocument(record.path, '', true, record);
  }

  printStarted(): void {
    this.printing = true;
    this.changed();
  }

  printEnded(): void {
    this.printing = false;
    this.changed();
  }

  /** Stops the reading view's render in flight and its loading indicator. */
  stopReadingLoad(): void {
    this.sources.cancel();
    this.showLoading(false);
  }

  async requestClose(): Promise<void> {
    if (this.selecting || this.closing) return;
    this.components.about?.close();
    this.closing = true;
    try {
      await this.transition(async () => {
        try {
          await this.bridge.closeWindow();
        } catch (error) {
          this.notify(error);
        }
        return true;
      });
    } finally {
      this.closing = false;
    }
  }

  // ---- Bringing the window up to date ---------------------------------------------------

  /**
   * Brings the window up to date with the state, in one pass: every command's controls (the
   * history buttons among them), which of the reading area's views shows, and the status.
   */
  changed(): void {
    showCommandStates(this);
    this.view.present(this.current !== null && !this.editing, this.editing);
    const current = this.current;
    if (current !== null) showStatus(this.ui, describeStatus(current, this.editing, this.components.editor?.dirty ?? false));
  }

  /** changed() under its earlier names, for callers that set the edit state by hand. */
  updateView(): void {
    this.changed();
  }
  refreshControls(): void {
    this.changed();
  }

  notify(x: unknown): void {
    this.toast.show(x);
  }

  hideToast(): void {
    this.toast.hide();
  }

  /** Runs the page command `name` (see commands.ts) when it may run now. */
  runCommand(name: string, from?: HTMLElement): unknown {
    return runCommand(this, name, from);
  }

  // ---- Wiring -----------------------------------------------------------------------------

  /** Runs an event handler's flow; an unexpected failure is reported instead of lost. */
  run(flow: () => unknown): void {
    try {
      const result = flow();
      if (result instanceof Promise) result.catch((error: unknown) => this.notify(error));
    } catch (error) {
      this.notify(error);
    }
  }
}
