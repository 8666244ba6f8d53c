// ExplorerTree: the open folder as a tree of subfolders and Markdown files in the sidebar.
// Folders are listed lazily, page by page, the first time they open; a full reload raises
// the generation so that listings of a discarded tree never touch the page.
import type { DirectoryEntry, DirectoryPage, NativeBridge } from '../bridge/types';
import { TreeKeys } from './tree-keys';

export const TREE_LOADING = 'Carregando…';
export const TREE_EMPTY = 'Nenhum documento nesta pasta.';
export const TREE_FAILED = 'Não foi possível listar. ';
export const TREE_RETRY = 'Tentar novamente';

export interface ExplorerTreeOptions {
  root: HTMLElement;
  bridge: Pick<NativeBridge, 'listDirectory'>;
  onOpen(path: string): void;
  onError(error: unknown): void;
}

export class ExplorerTree {
  private generation = 0;
  private workspaceId = 0;
  private selectedPath = '';
  /** Lists a folder's first page the first time it opens, by the user or by the marking. */
  private readonly firstOpen = new WeakMap<HTMLDetailsElement, () => void>();
  /** The lists of the folders listed so far in this generation, by folder path ("" the root). */
  private loaded = new Map<string, HTMLUListElement>();
  /** Follows of changes on disk run one after another, never two on the same list at once. */
  private following: Promise<void> = Promise.resolve();

  private readonly keys: TreeKeys;

  constructor(private readonly options: ExplorerTreeOptions) {
    this.keys = new TreeKeys(options.root);
  }

  /** Rebuilds the tree for `workspaceId`; settles once the root's first page is shown or failed. */
  load(workspaceId: number): Promise<void> {
    if (workspaceId !== this.workspaceId) this.selectedPath = '';
    this.workspaceId = workspaceId;
    const generation = ++this.generation;
    const list = this.document.createElement('ul');
    this.options.root.replaceChildren(list);
    this.loaded = new Map([['', list]]);
    return this.listPage(list, '', 0, generation);
  }

  /** Marks `path` as the document on screen and opens the folders that lead to it. */
  select(path: string): void {
    this.selectedPath = path;
    this.mark();
  }

  /**
   * Brings the folders a change on disk concerns up to date in place: entries come and go,
   * while what stays keeps its element, so expanded folders, their contents and the marking
   * remain. Only folders already listed are looked at; `rescan` looks at all of them.
   */
  follow(paths: readonly string[], rescan = false): Promise<void> {
    const generation = this.generation;
    const run = async () => {
      const folders = new Set<string>();
      if (rescan) {
        for (const folder of this.loaded.keys()) folders.add(folder);
      } else {
        // Every folder above a change is listed again: a folder is shown only while it leads
        // to a document, so a document added or removed deep down can show or hide a folder
        // at any level above it.
        for (const path of paths) {
          folders.add('');
          for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) folders.add(path.slice(0, slash));
          if (this.loaded.has(path)) folders.add(path);
        }
      }
      // Parents first, so a folder that went away is dropped before anyone lists it.
      for (const folder of [...folders].sort((a, b) => a.length - b.length)) {
        if (generation !== this.generation) return;
        const list = this.loaded.get(folder);
        if (list === undefined) continue;
        if (!list.isConnected) {
          this.loaded.delete(folder);
          continue;
        }
        await this.relist(list, folder, generation);
      }
    };
    this.following = this.following.then(run, run);
    return this.following;
  }

  private async relist(list: HTMLUListElement, folder: string, generation: number): Promise<void> {
    // As many entries as were shown, so "Carregar mais" keeps its place.
    const shown = list.querySelectorAll(':scope > li > details, :scope > li > button.file-entry').length;
    const entries: DirectoryEntry[] = [];
    let page: DirectoryPage;
    let offset = 0;
    try {
      do {
        page = await this.options.bridge.listDirectory(this.workspaceId, folder, offset);
        if (generation !== this.generation) return;
        entries.push(...page.entries);
        offset += page.entries.length;
      } while (page.nextOffset !== null && entries.length < shown && page.entries.length > 0);
    } catch {
      // A folder that went away is removed by its parent's listing; a failure here says nothing.
      return;
    }
    if (generation !== this.generation || !list.isConnected) return;

    const existing = new Map<string, HTMLLIElement>();
    for (const item of list.querySelectorAll<HTMLLIElement>(':scope > li')) {
      const entry = item.querySelector<HTMLElement>(':scope > details, :scope > button.file-entry');
      const key = entry === null ? null : `${entry.tagName === 'DETAILS' ? 'd' : 'f'}:${entry.dataset.path ?? ''}`;
      if (key !== null && !existing.has(key)) existing.set(key, item);
      else item.remove();
    }
    const wanted: HTMLLIElement[] = entries.map((entry) => {
      const key = `${entry.isDirectory ? 'd' : 'f'}:${entry.path}`;
      const kept = existing.get(key);
      if (kept !== undefined) {
        existing.delete(key);
        return kept;
      }
      return entry.isDirectory ? this.folderItem(entry.name, entry.path, generation) : this.fileItem(entry.name, entry.path);
    });
    for (const [key, item] of existing) {
      item.remove();
      if (key.startsWith('d:')) this.forget(key.slice(2));
    }
    if (page.total === 0) wanted.push(this.note(TREE_EMPTY));
    if (page.nextOffset !== null) wanted.push(this.loadMoreItem(list, folder, offset, page, generation));
    // Only what is out of place moves, so a focused entry that stays keeps its focus.
    let at: ChildNode | null = list.firstChild;
    for (const item of wanted) {
      if (item === at) {
        at = at.nextSibling;
        continue;
      }
      list.insertBefore(item, at);
    }
    while (at !== null) {
      const next: ChildNode | null = at.nextSibling;
      at.remove();
      at = next;
    }
    this.mark();
  }

  /** A folder gone from the tree, and everything listed below it. */
  private forget(folder: string): void {
    for (const path of [...this.loaded.keys()]) {
      if (path === folder || path.startsWith(`${folder}/`)) this.loaded.delete(path);
    }
  }

  private get document(): Document {
    return this.options.root.ownerDocument;
  }

  private note(text: string): HTMLLIElement {
    const item = this.document.createElement('li');
    item.className = 'tree-note';
    item.textContent = text;
    return item;
  }

  /**
   * Lists one page of `folder` into `list`. With `keepFocus`, the focus waits on the loading
   * note and then moves to the first new entry (or to the retry button), so that a keyboard
   * user who asked for the page stays in the tree.
   */
  private async listPage(
    list: HTMLUListElement,
    folder: string,
    offset: number,
    generation: number,
    keepFocus = false,
  ): Promise<void> {
    const loading = this.note(TREE_LOADING);
    list.append(loading);
    if (keepFocus) {
      loading.tabIndex = -1;
      loading.focus({ preventScroll: true });
    }
    const focusStaysHere = () => keepFocus && this.focusIsLost(loading);
    let page: DirectoryPage;
    try {
      page = await this.options.bridge.listDirectory(this.workspaceId, folder, offset);
    } catch (error) {
      if (generation !== this.generation) return;
      const focusRetry = focusStaysHere();
      const retry = this.showFailure(loading, list, folder, offset, generation);
      loading.removeAttribute('tabindex');
      if (focusRetry) retry.focus();
      this.options.onError(error);
      return;
    }
    if (generation !== this.generation) return;
    const focusFirst = focusStaysHere();
    loading.remove();
    const fragment = this.document.createDocumentFragment();
    for (const entry of page.entries) {
      fragment.append(entry.isDirectory ? this.folderItem(entry.name, entry.path, generation) : this.fileItem(entry.name, entry.path));
    }
    if (page.total === 0) fragment.append(this.note(TREE_EMPTY));
    if (page.nextOffset !== null) fragment.append(this.loadMoreItem(list, folder, offset + page.entries.length, page, generation));
    const first = fragment.querySelector<HTMLElement>('summary, button');
    list.append(fragment);
    this.mark();
    if (focusFirst) first?.focus();
  }

  /** True when the focus is on `holder` or has fallen out of every element. */
  private focusIsLost(holder: Element): boolean {
    const active = this.document.activeElement;
    return active === null || active === holder || active === this.document.body;
  }

  /** Turns the loading note into the failure note; returns its retry button. */
  private showFailure(item: HTMLLIElement, list: HTMLUListElement, folder: string, offset: number, generation: number): HTMLButtonElement {
    const retry = this.document.createElement('button');
    retry.type = 'button';
    retry.textContent = TREE_RETRY;
    retry.addEventListener('click', () => {
      const keepFocus = this.focusIsLost(retry);
      item.remove();
      void this.listPage(list, folder, offset, generation, keepFocus);
    });
    item.replaceChildren(TREE_FAILED, retry);
    return retry;
  }

  private loadMoreItem(list: HTMLUListElement, folder: string, shown: number, page: DirectoryPage, generation: number): HTMLLIElement {
    const item = this.document.createElement('li');
    const button = this.document.createElement('button');
    button.type = 'button';
    button.className = 'load-more';
    button.textContent = `Carregar mais (${shown} de ${page.total})`;
    const next = page.nextOffset!;
    button.addEventListener('click', () => {
      const keepFocus = this.focusIsLost(button);
      item.remove();
      void this.listPage(list, folder, next, generation, keepFocus);
    });
    item.append(button);
    return item;
  }

  private folderItem(name: string, path: string, generation: number): HTMLLIElement {
    const item = this.document.createElement('li');
    const details = this.document.createElement('details');
    details.dataset.path = path;
    const summary = this.document.createElement('summary');
    summary.textContent = name;
    summary.title = path;
    const children = this.document.createElement('ul');
    details.append(summary, children);
    let listed = false;
    const listOnce = () => {
      if (listed) return;
      listed = true;
      this.loaded.set(path, children);
      void this.listPage(children, path, 0, generation);
    };
    this.firstOpen.set(details, listOnce);
    details.addEventListener('toggle', () => {
      if (details.open) listOnce();
    });
    item.append(details);
    return item;
  }

  private fileItem(name: string, path: string): HTMLLIElement {
    const item = this.document.createElement('li');
    const button = this.document.createElement('button');
    button.type = 'button';
    button.className = 'file-entry';
    button.textContent = name;
    button.setAttribute('aria-label', name);
    button.title = path;
    button.dataset.path = path;
    button.addEventListener('click', () => this.options.onOpen(path));
    item.append(button);
    return item;
  }

  private mark(): void {
    const root = this.options.root;
    for (const button of root.querySelectorAll<HTMLButtonElement>('button.file-entry[data-path]')) {
      const selected = button.dataset.path === this.selectedPath;
      button.classList.toggle('selected', selected);
      if (selected) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
    if (this.selectedPath !== '') {
      for (const details of root.querySelectorAll<HTMLDetailsElement>('details[data-path]')) {
        if (details.open || !this.selectedPath.startsWith(`${details.dataset.path}/`)) continue;
        details.open = true;
        this.firstOpen.get(details)?.();
      }
    }
    this.keys.refresh();
  }
}
