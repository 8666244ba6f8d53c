// ReaderApp: the page's one controller. Builds the window, holds the state (the active
// workspace, the document on screen and the flags that keep asynchronous flows apart) and
// runs every flow that changes it. Stale work is recognised by RequestVersion counters and
// dropped without touching the page.
import type { DocumentPayload, NativeBridge, Workspace, WorkspaceKind } from '../bridge/types';
import { resolveLink } from '../links';
import { RenderWorkerClient } from '../render/client';
import { formatKilobytes } from '../reader/format';
import { NavigationHistory } from '../reader/history';
import { hydrateImages } from '../reader/images';
import { RequestVersion } from '../request-version';
import { HEADING_ID_PREFIX, sanitizeDocument, type OutlineEntry, type PreparedDocument } from '../sanitize';
import { buildSkeleton, type SkeletonElements } from '../skeleton/skeleton';
import { ExplorerTree } from '../tree/explorer-tree';
import { ask } from './ask';
import type { ShellComponents } from './components';
import { shortcutFor, type ShortcutAction } from './keyboard';

export const SELECTION_BUSY = 'Aguarde a seleção em andamento e tente novamente.';
export const FIRST_ITEM_OPENED =
  'Foi aberto o primeiro item. Arraste uma pasta para navegar por vários documentos.';
export const GENERIC_FAILURE = 'Não foi possível concluir a operação.';
export const ANCHOR_NOT_FOUND = 'O título indicado pelo link não foi encontrado neste documento.';
export const ONLY_MARKDOWN = 'Este leitor abre somente documentos .md.';
export const NO_HEADINGS = 'Este documento não possui títulos.';
export const TOAST_MS = 10_000;

const USER_CONTENT_PREFIX = 'user-content-';

/** What renders Markdown for the reading view; a RenderWorkerClient in the page. */
export interface Renderer {
  render(content: string): Promise<string>;
  cancel(): void;
  /** Gets the next render ready ahead of time, when the renderer can. */
  prepare?(): void;
  /** Undoes prepare() when no render follows. */
  discardPrepared?(): void;
}

export interface ReaderAppOptions {
  bridge: NativeBridge;
  /** The element whose content becomes the window. */
  app: HTMLElement;
  renderer?: Renderer;
  /** Builds the editor, find, print, preferences and dialogs once the skeleton exists. */
  components?: (app: ReaderApp) => ShellComponents;
}

/** The reading view's state taken when editing begins and restored when it ends. */
export interface ReadView {
  sourceMode: boolean;
  outline: boolean;
  scrollTop: number;
}

/** The text a toast shows for a failure or message of any shape. */
export function messageOf(x: unknown): string {
  if (x instanceof Error) return x.message;
  if (typeof x === 'string') return x;
  if (typeof x === 'object' && x !== null && typeof (x as { message?: unknown }).message === 'string') {
    return (x as { message: string }).message;
  }
  return GENERIC_FAILURE;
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
  sourceMode = false;
  selecting = false;
  printing = false;
  editing = false;
  transitioning = false;
  closing = false;
  /** The document-request version of the activation in flight. */
  activating: number | null = null;
  /** The single save in flight; settles to whether it succeeded. */
  saving: Promise<boolean> | null = null;
  readView: ReadView | null = null;
  private blobs: string[] = [];
  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly renderer: Renderer;

  constructor(options: ReaderAppOptions) {
    this.bridge = options.bridge;
    this.renderer = options.renderer ?? new RenderWorkerClient();
    this.ui = buildSkeleton(options.app);
    this.tree = new ExplorerTree({
      root: this.ui['file-tree'],
      bridge: this.bridge,
      onOpen: (path) => this.run(() => this.navigate(path)),
      onError: (error) => this.notify(error),
    });
    this.components = options.components?.(this) ?? {};
    const editor = this.components.editor;
    if (editor !== undefined) this.ui['reader-scroll'].before(editor.root);
    const search = this.components.search;
    if (search !== undefined) this.ui.sidebar.prepend(search.root);
    this.bindControls();
    this.bindKeyboard();
    this.components.preferences?.apply();
  }

  // ---- Page start, selection, activation ------------------------------------------------

  /**
   * Opens the workspace the program was started with, if any. `dispatched` is called once the
   * start-up answer has been acted on as far as handing its document to the renderer (or once
   * there is nothing to hand), whatever the outcome.
   */
  async start(dispatched?: () => void): Promise<void> {
    const v = this.workspaceRequests.next();
    // The start-up folder usually comes with a document: start its renderer meanwhile.
    this.renderer.prepare?.();
    let activation: Promise<void> | undefined;
    try {
      const workspace = await this.bridge.startupWorkspace();
      if (workspace?.initialDocument == null) this.renderer.discardPrepared?.();
      if (workspace !== null && this.workspaceRequests.isCurrent(v)) activation = this.activate(workspace, v);
      dispatched?.();
      await activation;
    } catch (error) {
      if (activation === undefined) {
        this.renderer.discardPrepared?.();
        dispatched?.();
      }
      if (this.workspaceRequests.isCurrent(v)) this.notify(error);
    }
  }

  choose(kind: WorkspaceKind): Promise<void> {
    return this.selectWorkspace(() => this.bridge.chooseWorkspace(kind));
  }

  /** Paths dropped on the window: only the first is opened. */
  drop(paths: readonly string[]): Promise<void> {
    this.setDropVisible(false);
    const first = paths[0];
    if (first === undefined) return Promise.resolve();
    return this.selectWorkspace(
      () => this.bridge.openDroppedPath(first),
      paths.length > 1 ? FIRST_ITEM_OPENED : undefined,
    );
  }

  setDropVisible(visible: boolean): void {
    this.ui['drop-overlay'].hidden = !visible;
  }

  async selectWorkspace(source: () => Promise<Workspace | null>, followUp?: string): Promise<void> {
    if (this.selecting) {
      this.notify(SELECTION_BUSY);
      return;
    }
    await this.transition(async () => {
      if (this.selecting) {
        this.notify(SELECTION_BUSY);
        return false;
      }
      let workspace: Workspace | null;
      this.setSelecting(true);
      try {
        workspace = await source();
      } catch (error) {
        this.notify(error);
        return false;
      } finally {
        this.setSelecting(false);
      }
      if (workspace === null) return false;
      const v = this.workspaceRequests.next();
      try {
        await this.activate(workspace, v);
        if (this.workspaceRequests.isCurrent(v) && followUp !== undefined) this.notify(followUp);
      } catch (error) {
        if (this.workspaceRequests.isCurrent(v)) this.notify(error);
      }
      return true;
    });
  }

  private setSelecting(selecting: boolean): void {
    this.selecting = selecting;
    for (const id of ['open-file', 'open-folder', 'welcome-file', 'welcome-folder'] as const) {
      this.ui[id].disabled = selecting;
      this.ui[id].setAttribute('aria-busy', String(selecting));
    }
    this.refreshControls();
  }

  /**
   * Pre-renders the workspace's first document, commits the workspace on the native side and
   * then shows it. Rejects with the failure when `v` is still the latest selection; the
   * previous workspace then stays on screen untouched.
   */
  async activate(workspace: Workspace, v: number): Promise<void> {
    const d = this.requests.next();
    this.renderer.cancel();
    this.activating = d;
    this.refreshControls();
    let prepared: PreparedDocument | undefined;
    try {
      if (workspace.initialDocument !== null) {
        this.showLoading(true);
        const html = await this.renderer.render(workspace.initialDocument.content);
        if (!this.workspaceRequests.isCurrent(v)) return;
        prepared = sanitizeDocument(html);
      }
      await this.bridge.activateWorkspace(workspace.id);
      if (!this.workspaceRequests.isCurrent(v)) return;
    } catch (error) {
      if (!this.requests.isCurrent(d) || !this.workspaceRequests.isCurrent(v)) return;
      throw error;
    } finally {
      if (this.activating === d) {
        this.activating = null;
        this.refreshControls();
      }
      if (this.requests.isCurrent(d)) this.showLoading(false);
    }
    this.commitWorkspace(workspace);
    const treeLoaded = this.tree.load(workspace.id);
    const initial = workspace.initialDocument;
    if (initial !== null) {
      await this.loadDocument(initial.path, '', true, initial, false, prepared);
    } else {
      this.showOpenFolderWelcome();
    }
    await treeLoaded;
    if (!this.workspaceRequests.isCurrent(v)) return;
    this.selectCurrent(workspace.id);
    if (workspace.warning !== null) this.notify(workspace.warning);
  }

  /** Puts the window back to the welcome state of a freshly opened workspace. */
  private commitWorkspace(workspace: Workspace): void {
    this.closeSearch();
    this.releaseImages();
    this.endEditing();
    this.workspace = workspace;
    this.components.search?.reset(workspace.id);
    this.current = null;
    this.sourceMode = false;
    this.history.reset();
    this.ui.document.replaceChildren();
    this.ui.source.textContent = '';
    this.ui['outline-links'].replaceChildren();
    this.toggleOutline(false);
    this.hideToast();
    this.ui.document.ownerDocument.title = 'Velinor';
    this.ui['workspace-name'].textContent = workspace.name;
    this.ui['workspace-name'].title = workspace.rootPath;
    this.ui['document-path'].textContent = 'Selecione um documento';
    this.ui['document-path'].removeAttribute('title');
    this.ui['status-text'].textContent = 'Pasta aberta • Selecione um documento';
    this.setDocumentControls(false);
    this.showLoading(false);
    this.ui.welcome.hidden = false;
    this.updateView();
  }

  private showOpenFolderWelcome(): void {
    const heading = this.ui.welcome.querySelector('h1');
    const paragraph = this.ui.welcome.querySelector('p');
    const doc = this.ui.welcome.ownerDocument;
    heading?.replaceChildren('Sua documentação,', doc.createElement('br'), 'ao seu alcance.');
    paragraph?.replaceChildren('Escolha um arquivo na lista ao lado para começar a leitura.');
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

  /** Opens a document of the workspace; false when refused, cancelled or failed. */
  navigate(path: string, anchor = '', pushHistory = true): Promise<boolean> {
    if (this.activating !== null) return Promise.resolve(false);
    return this.transition(() => this.loadDocument(path, anchor, pushHistory));
  }

  async reload(): Promise<void> {
    if (this.activating !== null) return;
    await this.transition(async () => {
      const workspace = this.workspace;
      if (workspace === null) return false;
      const treeLoaded = this.tree.load(workspace.id);
      if (this.current !== null) await this.loadDocument(this.current.path, '', false);
      await treeLoaded;
      this.selectCurrent(workspace.id);
      return true;
    });
  }

  /**
   * Reads (unless `payload` is given), renders (unless `prepared` is given) and shows a
   * document. True when it was shown; a failure goes to the toast unless a newer request
   * overtook this one, and leaves the document on screen as it was.
   */
  async loadDocument(
    path: string,
    anchor = '',
    pushHistory = true,
    payload?: DocumentPayload,
    restoreReadView = false,
    prepared?: PreparedDocument,
  ): Promise<boolean> {
    const workspace = this.workspace;
    if (workspace === null) return false;
    const v = this.requests.next();
    this.renderer.cancel();
    const workspaceId = workspace.id;
    this.showLoading(true);
    try {
      const record = payload ?? (await this.bridge.readDocument(workspaceId, path));
      if (!this.requests.isCurrent(v)) return false;
      let shown = prepared;
      if (shown === undefined) {
        const html = await this.renderer.render(record.content);
        if (!this.requests.isCurrent(v)) return false;
        shown = sanitizeDocument(html);
      }
      this.mount(record, shown, anchor, pushHistory, restoreReadView, workspaceId, v);
      return true;
    } catch (error) {
      if (!this.requests.isCurrent(v)) return false;
      this.notify(error);
      this.updateHistory();
      return false;
    } finally {
      if (this.requests.isCurrent(v)) this.showLoading(false);
    }
  }

  // One synchronous stretch, so the document appears complete in a single step.
  private mount(
    record: DocumentPayload,
    prepared: PreparedDocument,
    anchor: string,
    pushHistory: boolean,
    restoreReadView: boolean,
    workspaceId: number,
    v: number,
  ): void {
    this.closeSearch();
    this.releaseImages();
    const snapshot = restoreReadView ? this.readView : null;
    this.endEditing();
    this.current = record;
    this.sourceMode = snapshot?.sourceMode ?? false;
    // A remembered scroll position is only right in the whole layout, so it is made at once.
    this.ui.document.classList.toggle(DEFERRED_LAYOUT, snapshot === null);
    this.ui.document.replaceChildren(prepared.fragment);
    if (snapshot === null) this.completeLayoutAfterPaint();
    this.ui.source.textContent = record.content;
    this.renderOutline(prepared.headings);
    this.updateView();
    this.ui.welcome.hidden = true;
    this.ui['document-path'].textContent = record.path;
    this.ui['document-path'].title = record.path;
    this.updateStatus();
    this.setDocumentControls(true);
    this.tree.select(record.path);
    if (pushHistory) this.history.push({ path: record.path, anchor });
    this.updateHistory();
    this.ui['reader-scroll'].scrollTop = snapshot?.scrollTop ?? 0;
    // A document just opened starts at its anchor rather than gliding there from the top.
    if (anchor !== '') this.scrollToAnchor(anchor, 'instant');
    void hydrateImages({
      images: prepared.images,
      documentPath: record.path,
      workspaceId,
      readImage: (id, imagePath) => this.bridge.readImage(id, imagePath),
      isCurrent: () => this.requests.isCurrent(v),
      keepUrl: (url) => this.blobs.push(url),
    });
  }

  /**
   * Lays out the whole document once its first paint is on screen, so that positions, the
   * scroll bar and anchors become exact; the block at the top of the view stays where it is.
   */
  private completeLayoutAfterPaint(): void {
    const doc = this.ui.document;
    const scroll = this.ui['reader-scroll'];
    afterNextPaint(() => {
      if (!doc.classList.contains(DEFERRED_LAYOUT)) return;
      const kept = firstBlockBelow(doc, scroll.getBoundingClientRect().top);
      const before = kept?.getBoundingClientRect().top ?? 0;
      doc.classList.remove(DEFERRED_LAYOUT);
      const shift = (kept?.getBoundingClientRect().top ?? 0) - before;
      if (shift !== 0) scroll.scrollTo({ top: scroll.scrollTop + shift, behavior: 'instant' });
    });
  }

  releaseImages(): void {
    for (const url of this.blobs) URL.revokeObjectURL(url);
    this.blobs = [];
  }

  private showLoading(busy: boolean): void {
    this.ui.loading.hidden = !busy;
    if (busy) this.ui['reader-scroll'].setAttribute('aria-busy', 'true');
    else this.ui['reader-scroll'].removeAttribute('aria-busy');
  }

  /** Scrolls to the heading or element named by `anchor` (already decoded); empty is the top. */
  scrollToAnchor(anchor: string, behavior: ScrollBehavior = 'auto'): void {
    const scroll = this.ui['reader-scroll'];
    if (anchor === '') {
      scroll.scrollTop = 0;
      return;
    }
    if (this.sourceMode) {
      this.sourceMode = false;
      this.updateView();
    }
    const wanted = [HEADING_ID_PREFIX + anchor, USER_CONTENT_PREFIX + anchor];
    const target = [...this.ui.document.querySelectorAll<HTMLElement>('[id]')].find((element) =>
      wanted.includes(element.id),
    );
    if (target === undefined) {
      this.notify(ANCHOR_NOT_FOUND);
      return;
    }
    for (let node = target.parentElement; node !== null && node !== this.ui.document; node = node.parentElement) {
      if (node instanceof HTMLDetailsElement) node.open = true;
    }
    target.scrollIntoView({ block: 'start', behavior });
    target.tabIndex = -1;
    target.focus({ preventScroll: true });
  }

  renderOutline(headings: readonly OutlineEntry[]): void {
    const links = this.ui['outline-links'];
    const doc = links.ownerDocument;
    links.replaceChildren();
    if (headings.length === 0) {
      const note = doc.createElement('p');
      note.textContent = NO_HEADINGS;
      links.append(note);
      return;
    }
    for (const heading of headings) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.textContent = heading.text;
      button.style.paddingLeft = `${12 + (heading.level - 1) * 12}px`;
      const href = `#${encodeURIComponent(heading.id)}`;
      button.addEventListener('click', () => this.run(() => this.follow(href)));
      links.append(button);
    }
  }

  toggleOutline(show: boolean): void {
    this.ui.outline.hidden = !show;
    this.ui.layout.classList.toggle('with-outline', show);
    this.ui['toggle-outline'].setAttribute('aria-expanded', String(show));
  }

  updateView(): void {
    const shown = this.current !== null && !this.editing;
    this.ui['reader-scroll'].hidden = this.editing;
    this.ui.document.hidden = !(shown && !this.sourceMode);
    this.ui.source.hidden = !(shown && this.sourceMode);
    const toggle = this.ui['toggle-source'];
    toggle.setAttribute('aria-pressed', String(this.sourceMode));
    const label = this.sourceMode ? 'Voltar ao documento formatado' : 'Ver Markdown original';
    toggle.title = label;
    toggle.setAttribute('aria-label', label);
  }

  toggleSource(): void {
    if (this.current === null || this.editing) return;
    this.sourceMode = !this.sourceMode;
    this.updateView();
    this.components.find?.update();
  }

  private closeSearch(): void {
    this.components.find?.close();
  }

  // ---- Links and history -----------------------------------------------------------------

  /** Follows a link written in the document: a web page, a place in it, or another document. */
  async follow(href: string): Promise<void> {
    const current = this.current;
    if (current === null) return;
    try {
      const target = resolveLink(href, current.path);
      if (target.kind === 'external') {
        await this.bridge.openExternal(target.url);
      } else if (target.kind === 'anchor' || target.path === current.path) {
        if (this.editing) {
          this.components.editor?.scrollToAnchor(target.anchor);
          return;
        }
        this.scrollToAnchor(target.anchor);
        this.history.push({ path: current.path, anchor: target.anchor });
        this.updateHistory();
      } else {
        if (!/\.md$/i.test(target.path)) throw new Error(ONLY_MARKDOWN);
        await this.navigate(target.path, target.anchor);
      }
    } catch (error) {
      this.notify(error);
    }
  }

  async moveHistory(step: -1 | 1): Promise<void> {
    if (this.activating !== null) return;
    const entry = this.history.peek(step);
    if (entry === undefined) return;
    if (this.current !== null && entry.path === this.current.path) {
      const current = this.current;
      await this.transition(async () => {
        if (this.editing && !(await this.loadDocument(entry.path, entry.anchor, false, current, true))) {
          return false;
        }
        this.history.move(step);
        this.scrollToAnchor(entry.anchor);
        this.updateHistory();
        return true;
      });
      return;
    }
    if (await this.navigate(entry.path, entry.anchor, false)) {
      this.history.move(step);
      this.updateHistory();
    }
  }

  updateHistory(): void {
    const activating = this.activating !== null;
    this.ui.back.disabled = !this.history.canBack || activating;
    this.ui.forward.disabled = !this.history.canForward || activating;
  }

  private onDocumentClick(event: MouseEvent): void {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (link === null) return;
    event.preventDefault();
    const href = link.getAttribute('href');
    if (href !== null && href !== '' && this.current !== null) this.run(() => this.follow(href));
  }

  // ---- Transitions, editing and closing ---------------------------------------------------

  /** True while a confirmation dialog or another modal dialog of the page is open. */
  modalOpen(): boolean {
    return this.ui['unsaved-dialog'].open || this.ui['conflict-dialog'].open || (this.components.about?.isOpen ?? false);
  }

  /**
   * Runs an action that leaves the document on screen. While editing, the draft is settled
   * first; false when another transition or a dialog is open, or the user stayed.
   */
  async transition<T>(action: () => Promise<T>): Promise<T | false> {
    if (this.transitioning || this.modalOpen()) return false;
    const editor = this.components.editor;
    if (!this.editing || editor === undefined) return action();
    this.transitioning = true;
    editor.setLocked(true);
    this.refreshControls();
    try {
      return (await this.confirmChanges()) ? await action() : false;
    } finally {
      this.transitioning = false;
      editor.setLocked(false);
      this.refreshControls();
      if (this.editing) editor.focus();
    }
  }

  /** Whether the draft may be left: saved, unchanged, or discarded by the user. */
  async confirmChanges(): Promise<boolean> {
    if (this.saving !== null && !(await this.saving)) return false;
    if (!this.editing || !(this.components.editor?.dirty ?? false)) return true;
    const ui = this.ui;
    const answer = await ask(
      ui['unsaved-dialog'],
      [
        [ui['unsaved-save'], 'save'],
        [ui['unsaved-discard'], 'discard'],
        [ui['unsaved-cancel'], 'cancel'],
      ],
      'cancel',
    );
    if (answer === 'save') return this.saveDocument();
    return answer === 'discard';
  }

  /**
   * Saves the draft. The editor's save flow replaces this; until the editor exists there is
   * never a draft, and the single slot `saving` is all the shell relies on.
   */
  saveDocument(): Promise<boolean> {
    return this.saving ?? Promise.resolve(!this.editing);
  }

  /** Leaves edit mode without asking: the transition that led here already settled the draft. */
  endEditing(): void {
    if (!this.editing) return;
    this.editing = false;
    this.components.editor?.close();
    const readView = this.readView;
    this.readView = null;
    if (readView?.outline) this.toggleOutline(true);
    this.updateStatus();
    this.updateView();
    this.refreshControls();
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

  // ---- Status, toast, controls ------------------------------------------------------------

  updateStatus(): void {
    const current = this.current;
    if (current === null) return;
    const dirty = this.editing && (this.components.editor?.dirty ?? false);
    const mode = this.editing ? (dirty ? 'Editando • Alterações não salvas' : 'Editando • Salvo') : 'Somente leitura';
    this.ui['status-text'].textContent = `${current.name} • ${formatKilobytes(current.byteLength)} KB • ${mode}`;
    this.ui.document.ownerDocument.title = `${dirty ? '* ' : ''}${current.name} — Velinor`;
    const modeWord = this.ui.sidebar.querySelector('.sidebar-bottom > span:last-of-type');
    if (modeWord !== null) modeWord.textContent = this.editing ? 'Editando' : 'Somente leitura';
  }

  notify(x: unknown): void {
    this.ui['toast-text'].textContent = messageOf(x);
    this.ui.toast.hidden = false;
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => this.hideToast(), TOAST_MS);
  }

  hideToast(): void {
    if (this.toastTimer !== null) clearTimeout(this.toastTimer);
    this.toastTimer = null;
    this.ui.toast.hidden = true;
  }

  setDocumentControls(hasDocument: boolean): void {
    const ui = this.ui;
    const activating = this.activating !== null;
    ui.reload.disabled = this.workspace === null || activating;
    ui.find.disabled = !hasDocument || activating || this.components.find === undefined;
    ui['edit-document'].disabled = !hasDocument || this.editing || this.transitioning || activating || this.components.editor === undefined;
    ui['toggle-source'].disabled = !hasDocument || this.editing || activating;
    ui['toggle-outline'].disabled = !hasDocument || this.editing || activating;
    ui['print-document'].disabled =
      !hasDocument || this.printing || this.selecting || this.transitioning || activating || this.components.printer === undefined;
    this.updateHistory();
  }

  refreshControls(): void {
    this.setDocumentControls(this.current !== null);
  }

  // ---- Wiring -----------------------------------------------------------------------------

  /** Runs an event handler's flow; an unexpected failure is reported instead of lost. */
  private run(flow: () => unknown): void {
    try {
      const result = flow();
      if (result instanceof Promise) result.catch((error: unknown) => this.notify(error));
    } catch (error) {
      this.notify(error);
    }
  }

  private bindControls(): void {
    const ui = this.ui;
    const on = (element: HTMLElement, type: string, flow: (event: Event) => unknown) =>
      element.addEventListener(type, (event) => this.run(() => flow(event)));
    on(ui['open-file'], 'click', () => this.choose('file'));
    on(ui['welcome-file'], 'click', () => this.choose('file'));
    on(ui['open-folder'], 'click', () => this.choose('folder'));
    on(ui['welcome-folder'], 'click', () => this.choose('folder'));
    on(ui['about-welcome'], 'click', () => this.components.about?.open(ui['about-welcome']));
    on(ui['about-footer'], 'click', () => this.components.about?.open(ui['about-footer']));
    on(ui.brand, 'click', (event) => {
      event.preventDefault();
      ui['reader-scroll'].scrollTop = 0;
    });
    on(ui['toggle-sidebar'], 'click', () => {
      const shown = ui.sidebar.hidden;
      ui.sidebar.hidden = !shown;
      ui.layout.classList.toggle('sidebar-hidden', !shown);
      ui['toggle-sidebar'].setAttribute('aria-expanded', String(shown));
    });
    on(ui['toggle-outline'], 'click', () => this.toggleOutline(ui.outline.hidden));
    on(ui['outline-close'], 'click', () => this.toggleOutline(false));
    on(ui.back, 'click', () => this.moveHistory(-1));
    on(ui.forward, 'click', () => this.moveHistory(1));
    on(ui.reload, 'click', () => this.reload());
    on(ui['toggle-source'], 'click', () => this.toggleSource());
    on(ui.find, 'click', () => this.components.find?.open());
    on(ui['print-document'], 'click', () => this.components.printer?.printCurrent());
    on(ui.theme, 'change', () => this.components.preferences?.setTheme(ui.theme.value));
    on(ui['zoom-in'], 'click', () => this.components.preferences?.zoomBy(10));
    on(ui['zoom-out'], 'click', () => this.components.preferences?.zoomBy(-10));
    on(ui['zoom-reset'], 'click', () => this.components.preferences?.resetZoom());
    on(ui['toast-close'], 'click', () => this.hideToast());
    on(ui.document, 'click', (event) => this.onDocumentClick(event as MouseEvent));
    ui.document.addEventListener('auxclick', (event) => {
      if (event.target instanceof Element && event.target.closest('a') !== null) event.preventDefault();
    });
    const view = ui.document.ownerDocument.defaultView;
    view?.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () =>
      this.run(() => this.components.preferences?.apply()),
    );
  }

  /** Ctrl+Shift+F: the sidebar comes back if hidden and its search field takes the focus. */
  private showSearch(): void {
    const search = this.components.search;
    if (search === undefined || this.workspace === null) return;
    if (this.ui.sidebar.hidden) this.ui['toggle-sidebar'].click();
    search.focus();
  }

  private bindKeyboard(): void {
    this.ui.document.ownerDocument.addEventListener('keydown', (event) => {
      const shortcut = shortcutFor(event);
      if (shortcut === null) return;
      if (shortcut.cancelDefault) event.preventDefault();
      if (this.modalOpen() || (this.components.settings?.isOpen ?? false) || this.transitioning) return;
      this.run(() => this.runShortcut(shortcut.action));
    });
  }

  private runShortcut(action: ShortcutAction): unknown {
    const { find, printer, preferences } = this.components;
    switch (action) {
      case 'open-file':
        return this.choose('file');
      case 'open-folder':
        return this.choose('folder');
      case 'find':
        return this.current !== null ? find?.open() : undefined;
      case 'search-workspace':
        return this.showSearch();
      case 'print':
        return printer?.printCurrent();
      case 'escape':
        find?.close();
        return this.hideToast();
      case 'save':
        return this.editing ? this.saveDocument() : undefined;
      case 'reload':
        return this.reload();
      case 'back':
        return this.moveHistory(-1);
      case 'forward':
        return this.moveHistory(1);
      case 'zoom-in':
        return preferences?.zoomBy(10);
      case 'zoom-out':
        return preferences?.zoomBy(-10);
      case 'zoom-reset':
        return preferences?.resetZoom();
    }
  }
}

/** While on the document, only the blocks near the view are laid out (see the style sheet). */
export const DEFERRED_LAYOUT = 'deferred-layout';

/** Runs `task` once the next frame is on screen: a frame later, so that its paint comes first. */
function afterNextPaint(task: () => void): void {
  const frame = globalThis.requestAnimationFrame ?? ((callback: () => void) => setTimeout(callback, 16));
  frame(() => frame(() => setTimeout(task, 0)));
}

/** The first child of `parent` whose bottom edge lies below `top` (the blocks stack downwards). */
function firstBlockBelow(parent: Element, top: number): Element | undefined {
  const blocks = parent.children;
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (blocks[middle]!.getBoundingClientRect().bottom > top) high = middle;
    else low = middle + 1;
  }
  return blocks[low];
}
