// WorkspaceSearch: the sidebar's search of every document of the open folder. It asks the
// native side for pages of results in the tree's order, shows them grouped by document with
// the matches highlighted, and hands a chosen match to ReaderApp. A newer query (or another
// folder) raises the generation, so answers to an older one never touch the panel.
import type { NativeBridge, SearchPage, SearchResult, SearchSnippet } from '../bridge/types';
import { readableSnippet } from './readable-snippet';

export const SEARCH_PLACEHOLDER = 'Buscar em todos os documentos';
export const SEARCH_NO_FOLDER = 'Abra uma pasta para buscar nos documentos.';
export const SEARCH_RUNNING = 'Buscando…';
export const SEARCH_MORE = 'Carregar mais';
export const SEARCH_RETRY = 'Tentar novamente';
export const SEARCH_GENERIC_FAILURE = 'Não foi possível concluir a busca.';
/** Waits this long after the last key before searching; Enter searches at once. */
export const SEARCH_DEBOUNCE_MS = 250;
/** As long as the find bar's field, which the chosen match opens with the same query. */
export const SEARCH_MAX_LENGTH = 200;

export function foundText(documents: number, more: boolean): string {
  const count = `${documents}${more ? '+' : ''}`;
  return documents === 1 && !more ? '1 documento encontrado' : `${count} documentos encontrados`;
}

export function emptyText(query: string): string {
  return `Nenhum documento contém “${query}”.`;
}

export function skippedText(skipped: number): string {
  return skipped === 1 ? '1 documento não pôde ser lido.' : `${skipped} documentos não puderam ser lidos.`;
}

export interface WorkspaceSearchOptions {
  bridge: Pick<NativeBridge, 'searchWorkspace'>;
  /** Opens `path` and shows the query's match number `matchIndex` (from 0) in it. */
  onOpen(path: string, query: string, matchIndex: number): void;
  debounceMs?: number;
}

/** The failure of a rejection of any shape, in the user's words. */
function failureText(reason: unknown): string {
  if (typeof reason === 'string' && reason !== '') return reason;
  if (reason instanceof Error && reason.message !== '') return reason.message;
  if (typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return SEARCH_GENERIC_FAILURE;
}

export class WorkspaceSearch {
  readonly root: HTMLElement;
  readonly input: HTMLInputElement;
  private readonly status: HTMLElement;
  private readonly list: HTMLOListElement;
  private readonly more: HTMLButtonElement;
  private workspaceId: number | null = null;
  private generation = 0;
  private query = '';
  private shown = 0;
  private skipped = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly options: WorkspaceSearchOptions) {
    const doc = globalThis.document;
    this.root = doc.createElement('section');
    this.root.className = 'workspace-search';
    this.root.setAttribute('role', 'search');
    this.root.setAttribute('aria-label', 'Buscar na pasta');
    const form = doc.createElement('form');
    form.className = 'workspace-search-form';
    this.input = doc.createElement('input');
    this.input.type = 'search';
    this.input.className = 'workspace-search-input';
    this.input.maxLength = SEARCH_MAX_LENGTH;
    this.input.autocomplete = 'off';
    this.input.spellcheck = false;
    this.input.title = 'Buscar na pasta (Ctrl+Shift+F)';
    this.input.setAttribute('aria-label', 'Buscar em todos os documentos da pasta');
    form.append(this.input);
    this.status = doc.createElement('p');
    this.status.className = 'workspace-search-status';
    this.status.setAttribute('aria-live', 'polite');
    this.list = doc.createElement('ol');
    this.list.className = 'workspace-search-results';
    this.list.setAttribute('aria-label', 'Resultados da busca');
    this.more = doc.createElement('button');
    this.more.type = 'button';
    this.more.className = 'load-more';
    this.more.textContent = SEARCH_MORE;
    this.more.hidden = true;
    this.root.append(form, this.status, this.list, this.more);

    this.input.addEventListener('input', () => this.schedule());
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.searchNow();
    });
    this.input.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.input.value !== '') {
        this.input.value = '';
        void this.searchNow();
      }
    });
    this.more.addEventListener('click', () => void this.loadMore());
    this.reset(null);
  }

  /** Another folder is open (null: none): the field empties and the results go. */
  reset(workspaceId: number | null): void {
    this.workspaceId = workspaceId;
    this.input.value = '';
    this.input.disabled = workspaceId === null;
    this.input.placeholder = workspaceId === null ? SEARCH_NO_FOLDER : SEARCH_PLACEHOLDER;
    this.clear();
  }

  focus(): void {
    this.input.focus();
    this.input.select();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.searchNow(false), this.options.debounceMs ?? SEARCH_DEBOUNCE_MS);
  }

  /**
   * Runs the query in the field now (an empty or blank one just clears the results); `again`
   * false keeps the results already shown for the same query.
   */
  searchNow(again = true): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const query = this.input.value;
    if (this.workspaceId === null || query.trim() === '') {
      this.clear();
      return Promise.resolve();
    }
    if (!again && query === this.query && this.root.classList.contains('active')) return Promise.resolve();
    this.clear();
    this.query = query;
    this.root.classList.add('active');
    return this.fetchPage(0);
  }

  private clear(): void {
    this.generation += 1;
    this.query = '';
    this.shown = 0;
    this.skipped = 0;
    this.root.classList.remove('active');
    this.root.removeAttribute('aria-busy');
    this.status.replaceChildren();
    this.list.replaceChildren();
    this.more.hidden = true;
  }

  private loadMore(): Promise<void> {
    const offset = Number(this.more.dataset.offset);
    this.more.hidden = true;
    return this.fetchPage(offset);
  }

  private async fetchPage(offset: number): Promise<void> {
    const generation = this.generation;
    const workspaceId = this.workspaceId!;
    const query = this.query;
    this.root.setAttribute('aria-busy', 'true');
    this.setStatus(SEARCH_RUNNING);
    let page: SearchPage;
    try {
      page = await this.options.bridge.searchWorkspace(workspaceId, query, offset);
    } catch (reason) {
      if (generation !== this.generation) return;
      this.root.removeAttribute('aria-busy');
      this.showFailure(failureText(reason), offset);
      return;
    }
    if (generation !== this.generation) return;
    this.root.removeAttribute('aria-busy');
    const fragment = globalThis.document.createDocumentFragment();
    for (const result of page.results) fragment.append(this.documentItem(result, query));
    this.list.append(fragment);
    this.shown += page.results.length;
    this.skipped += page.skipped;
    const more = page.nextOffset !== null;
    this.more.hidden = !more;
    if (more) this.more.dataset.offset = String(page.nextOffset);
    this.showSummary(more);
  }

  private setStatus(...content: Array<string | Node>): void {
    this.status.replaceChildren(...content);
  }

  private showSummary(more: boolean): void {
    const lines: string[] = [this.shown === 0 && !more ? emptyText(this.query) : foundText(this.shown, more)];
    if (this.skipped > 0) lines.push(skippedText(this.skipped));
    this.status.classList.toggle('empty', this.shown === 0 && !more);
    this.setStatus(lines.join(' '));
  }

  private showFailure(message: string, offset: number): void {
    const retry = globalThis.document.createElement('button');
    retry.type = 'button';
    retry.className = 'workspace-search-retry';
    retry.textContent = SEARCH_RETRY;
    retry.addEventListener('click', () => void this.fetchPage(offset));
    this.setStatus(`${message} `, retry);
  }

  private documentItem(result: SearchResult, query: string): HTMLLIElement {
    const doc = globalThis.document;
    const item = doc.createElement('li');
    item.className = 'search-document';
    const heading = doc.createElement('button');
    heading.type = 'button';
    heading.className = 'search-document-heading';
    heading.title = result.path;
    const name = doc.createElement('span');
    name.className = 'search-document-name';
    name.textContent = result.name;
    const count = doc.createElement('span');
    count.className = 'search-document-count';
    count.textContent = String(result.matchCount);
    count.setAttribute('aria-label', result.matchCount === 1 ? '1 ocorrência' : `${result.matchCount} ocorrências`);
    heading.append(name, count);
    const folder = result.path.slice(0, Math.max(0, result.path.length - result.name.length - 1));
    if (folder !== '') {
      const where = doc.createElement('span');
      where.className = 'search-document-folder';
      where.textContent = folder;
      heading.append(where);
    }
    heading.addEventListener('click', () => this.options.onOpen(result.path, query, result.snippets[0]?.matchIndex ?? 0));
    const snippets = doc.createElement('ul');
    for (const snippet of result.snippets) snippets.append(this.snippetItem(result.path, snippet, query));
    item.append(heading, snippets);
    return item;
  }

  private snippetItem(path: string, snippet: SearchSnippet, query: string): HTMLLIElement {
    const doc = globalThis.document;
    const item = doc.createElement('li');
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'search-snippet';
    button.title = `Linha ${snippet.line}`;
    const shown = readableSnippet(snippet);
    const mark = doc.createElement('mark');
    mark.className = 'search-hit';
    mark.textContent = shown.text.slice(shown.start, shown.end);
    button.append(shown.text.slice(0, shown.start), mark, shown.text.slice(shown.end));
    button.addEventListener('click', () => this.options.onOpen(path, query, snippet.matchIndex));
    item.append(button);
    return item;
  }
}
