// ExplorerTree: the open folder as a tree of subfolders and Markdown files in the sidebar.
// Folders are listed lazily, page by page, the first time they open; a full reload raises
// the generation so that listings of a discarded tree never touch the page.
import type { DirectoryPage, NativeBridge } from '../bridge/types';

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

  constructor(private readonly options: ExplorerTreeOptions) {}

  /** Rebuilds the tree for `workspaceId`; settles once the root's first page is shown or failed. */
  load(workspaceId: number): Promise<void> {
    if (workspaceId !== this.workspaceId) this.selectedPath = '';
    this.workspaceId = workspaceId;
    const generation = ++this.generation;
    const list = this.document.createElement('ul');
    this.options.root.replaceChildren(list);
    return this.listPage(list, '', 0, generation);
  }

  /** Marks `path` as the document on screen and opens the folders that lead to it. */
  select(path: string): void {
    this.selectedPath = path;
    this.mark();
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
    if (this.selectedPath === '') return;
    for (const details of root.querySelectorAll<HTMLDetailsElement>('details[data-path]')) {
      if (details.open || !this.selectedPath.startsWith(`${details.dataset.path}/`)) continue;
      details.open = true;
      this.firstOpen.get(details)?.();
    }
  }
}
