// The find bar: searches the view on screen as the user types (after a short pause), steps
// through the matches with Enter, Shift+Enter and its buttons, and shows "position / count".
// The formatted document and the raw Markdown are searched by DocumentSearch; while editing,
// the editor's own search over the draft is used instead.
import type { EditorPanel, FindPanel, SearchResult } from '../panels';
import { topBlock } from '../reader/reading-place';
import { DocumentSearch, type TextPlace } from './document-search';

/** The pause in typing after which the search runs. */
export const SEARCH_DEBOUNCE_MS = 120;

/** What the find bar needs of the window (ReaderApp provides it). */
export interface FindHost {
  readonly ui: {
    readonly 'find-bar': HTMLFormElement;
    readonly 'find-input': HTMLInputElement;
    readonly 'find-count': HTMLOutputElement;
    readonly 'find-prev': HTMLButtonElement;
    readonly 'find-next': HTMLButtonElement;
    readonly 'find-close': HTMLButtonElement;
    readonly document: HTMLElement;
    readonly source: HTMLElement;
    readonly 'reader-scroll': HTMLElement;
  };
  readonly current: unknown;
  readonly editing: boolean;
  readonly sourceMode: boolean;
  readonly components: { readonly editor?: EditorPanel };
}

export class FindBar implements FindPanel {
  readonly search = new DocumentSearch();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private preparing: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: FindHost) {
    const ui = host.ui;
    ui['find-input'].addEventListener('input', () => this.schedule());
    ui['find-input'].addEventListener('keydown', (event) => {
      // Enter alone submits the form (below); with Shift it must not.
      if (event.key === 'Enter' && event.shiftKey) {
        event.preventDefault();
        this.move(-1);
      }
    });
    ui['find-bar'].addEventListener('submit', (event) => {
      event.preventDefault();
      this.move(1);
    });
    ui['find-next'].addEventListener('click', () => this.move(1));
    ui['find-prev'].addEventListener('click', () => this.move(-1));
    ui['find-close'].addEventListener('click', () => this.close());
  }

  get visible(): boolean {
    return !this.host.ui['find-bar'].hidden;
  }

  /** Shows the bar with its text selected; searching waits for the user to type. */
  open(): void {
    if (this.host.current === null) return;
    const input = this.host.ui['find-input'];
    this.host.ui['find-bar'].hidden = false;
    input.focus();
    input.select();
    // The text of a long document is read and folded while the user types the query, not
    // after the pause.
    if (this.preparing === null) {
      this.preparing = setTimeout(() => {
        this.preparing = null;
        if (this.visible && !this.host.editing && this.host.current !== null) this.search.prepare(this.views()[0]);
      }, 0);
    }
  }

  /**
   * Opens the bar on `query` with its match `matchIndex` (from 0) active, as a result of the
   * folder search asks. The folder search counts in the Markdown source and the bar in the
   * text as shown, so the number is kept within the bar's own matches.
   */
  showMatch(query: string, matchIndex: number): void {
    if (this.host.current === null) return;
    const ui = this.host.ui;
    ui['find-bar'].hidden = false;
    ui['find-input'].value = query;
    this.cancelTimer();
    this.run();
    if (this.host.editing) {
      const editor = this.host.components.editor;
      for (let i = 0; editor !== undefined && i < Math.min(matchIndex, editor.searchResult.count - 1); i++) editor.moveSearch(1);
    } else {
      this.search.activate(matchIndex);
    }
    this.showCount();
  }

  close(): void {
    this.cancelTimer();
    const ui = this.host.ui;
    // Closed from within, the focus would fall to the page's body, where no key scrolls:
    // it goes back to what was being read or edited.
    const hadFocus = ui['find-bar'].contains(ui['find-bar'].ownerDocument.activeElement);
    ui['find-bar'].hidden = true;
    if (hadFocus) {
      if (this.host.editing) this.host.components.editor?.focus();
      else ui.document.closest<HTMLElement>('[tabindex]')?.focus({ preventScroll: true });
    }
    this.search.clear(ui.document);
    this.search.clear(ui.source);
    if (this.host.editing) this.host.components.editor?.find('');
    ui['find-input'].value = '';
    this.showCount();
  }

  /**
   * Searches again in the view now shown (after switching views or editing the draft). Does
   * nothing while the bar is closed: closing already cleared every result.
   */
  update(): void {
    if (!this.visible) return;
    this.cancelTimer();
    this.run();
  }

  /** Activates the next (1) or previous (-1) match of the results shown. */
  move(step: 1 | -1): void {
    if (this.host.editing) this.host.components.editor?.moveSearch(step);
    else this.search.move(step);
    this.showCount();
  }

  private schedule(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, SEARCH_DEBOUNCE_MS);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private run(): void {
    const { ui, editing, components } = this.host;
    const query = ui['find-input'].value;
    // The results belong to one view at a time; the view searched is cleared by the search,
    // once it has seen where the reader is.
    if (editing) {
      this.search.clear(ui.document);
      this.search.clear(ui.source);
      components.editor?.find(query);
    } else {
      const [shown, hidden] = this.views();
      this.search.clear(hidden);
      this.search.find(shown, query, this.placeInView(shown));
    }
    this.showCount();
  }

  /** The view on screen, then the other one. */
  private views(): [HTMLElement, HTMLElement] {
    const { ui, sourceMode } = this.host;
    return sourceMode ? [ui.source, ui.document] : [ui.document, ui.source];
  }

  /**
   * Where the reader is in `view`: the block at the top of the reading area, or in the raw
   * Markdown (one text) the character there. Read before the search writes anything, so it
   * costs no layout of its own.
   */
  private placeInView(view: HTMLElement): TextPlace | null {
    const box = this.host.ui['reader-scroll'].getBoundingClientRect();
    const block = topBlock(view, box.top);
    if (block !== null) return { node: block.block };
    const page = view.ownerDocument as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
    const range = page.caretRangeFromPoint?.(box.left + box.width / 2, box.top + 1);
    if (range == null || !view.contains(range.startContainer)) return null;
    return { node: range.startContainer, offset: range.startOffset };
  }

  private result(): SearchResult {
    if (this.host.editing) {
      const editor = this.host.components.editor;
      if (editor !== undefined) return editor.searchResult;
    }
    return this.search;
  }

  private showCount(): void {
    const ui = this.host.ui;
    if (ui['find-input'].value === '') {
      ui['find-count'].textContent = '';
      return;
    }
    const { position, count, truncated } = this.result();
    ui['find-count'].textContent = `${position} / ${count}${truncated ? '+' : ''}`;
  }
}
