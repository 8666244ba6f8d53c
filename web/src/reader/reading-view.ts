// ReadingView: everything the reader sees of a document in the reading area. It puts a
// document on screen (whole, or part by part as it is converted), keeps it in place when a
// newer version replaces it, and owns what hangs off the document: its images, the deferred
// layout, anchors, the outline, the source view and the keyboard focus. It holds no state of
// the window: whether a request is still wanted and what the window does once a document
// appears are asked of the placement the shell hands in with each document.
import type { DocumentPayload } from '../bridge/types';
import type { PartListener } from '../render/client';
import { HEADING_ID_PREFIX, type OutlineEntry, type PreparedDocument } from '../sanitize';
import { blocksThroughView, captureReadingPlace, placeReachable, restoreReadingPlace, type ReadingPlace } from './reading-place';
import { DocumentParts, PartQueue } from './document-parts';
import { hydrateImages } from './images';
import { keepSelectAllToTheDocument } from './select-all';

export const ANCHOR_NOT_FOUND = 'O título indicado pelo link não foi encontrado neste documento.';
export const NO_HEADINGS = 'Este documento não possui títulos.';

/** While on the document, only the blocks near the view are laid out (see the style sheet). */
export const DEFERRED_LAYOUT = 'deferred-layout';

const USER_CONTENT_PREFIX = 'user-content-';

/**
 * A newer version replaces the one on screen once it holds the blocks through the bottom of the
 * view and this many more (text added above the reader's place moves the blocks down).
 */
const REFRESH_BLOCKS_BELOW = 40;

/** Where a document shown in parts comes from: the document as read first, then its parts. */
export type PartSource = (onDocument: (document: DocumentPayload) => void, onPart: PartListener) => Promise<unknown>;

/** A document to show: already prepared whole, or arriving in parts (read or converted by the render worker). */
export type ShownDocument =
  | { readonly kind: 'prepared'; readonly record: DocumentPayload; readonly prepared: PreparedDocument }
  | { readonly kind: 'parts'; readonly source: PartSource };

/** The view to come back to: leaving the editor restores how the document was being read. */
export interface KeptView {
  readonly sourceMode: boolean;
  readonly scrollTop: number;
}

/** How and for whom a document is shown. */
export interface Placement {
  readonly workspaceId: number;
  /** The heading or element to open at (decoded); empty is the top. */
  readonly anchor: string;
  /** Where the reader was in this document, to return there in place of the anchor. */
  readonly place?: ReadingPlace | undefined;
  /** False once a newer request overtook this one: nothing more is shown. */
  isCurrent(): boolean;
  /** Asked as the document appears: a view to restore, laid out at once, or null. */
  keptView(): KeptView | null;
  /** The document is appearing now: the window makes it the one on screen. */
  shown(record: DocumentPayload): void;
}

export interface ReadingElements {
  readonly document: HTMLElement;
  readonly source: HTMLElement;
  /** The scrolling reading area, which takes the focus when a document appears. */
  readonly scroll: HTMLElement;
  readonly outlineLinks: HTMLElement;
  /** The outline panel, the grid that makes room for it, and the button that shows it. */
  readonly outline: HTMLElement;
  readonly layout: HTMLElement;
  readonly toggleOutline: HTMLElement;
  readonly toggleSource: HTMLElement;
  /** "Formatando documento…", shown while a document loads. */
  readonly loading: HTMLElement;
  /** Focus held here (the tree that opened the document) passes to the reading area. */
  readonly opener: HTMLElement;
}

export interface ReadingViewOptions {
  readonly elements: ReadingElements;
  readImage(workspaceId: number, path: string): Promise<ArrayBuffer>;
  /** A link of the document or of the outline was chosen. */
  follow(href: string): void;
  notify(x: unknown): void;
}

export class ReadingView {
  /** The raw Markdown is shown instead of the formatted document. */
  sourceMode = false;
  private blobs: string[] = [];
  /** As last presented, so that leaving the source view for an anchor presents the same way. */
  private presented = { shown: false, editing: false };

  constructor(private readonly options: ReadingViewOptions) {
    const doc = options.elements.document;
    // Links of the document are followed by the window; a middle click opens nothing.
    doc.addEventListener('click', (event) => {
      const link = event.target instanceof Element ? event.target.closest('a') : null;
      if (link === null) return;
      event.preventDefault();
      const href = link.getAttribute('href');
      if (href !== null && href !== '') options.follow(href);
    });
    doc.addEventListener('auxclick', (event) => {
      if (event.target instanceof Element && event.target.closest('a') !== null) event.preventDefault();
    });
    keepSelectAllToTheDocument(options.elements.scroll, () => (this.sourceMode ? options.elements.source : doc));
  }

  private get elements(): ReadingElements {
    return this.options.elements;
  }

  /**
   * Shows a document: a prepared one in one synchronous stretch, or one in parts, its
   * beginning as soon as the first part is ready. True when it was shown.
   */
  show(document: ShownDocument, placement: Placement): Promise<boolean> {
    if (document.kind === 'parts') return this.showInParts(document.source, placement);
    void this.mount(document.record, document.prepared, placement, false);
    return Promise.resolve(true);
  }

  /**
   * Shows a newer version of the document on screen in place: the same block at the top of
   * the view, the same open `details`, the same view (formatted or source). A version in parts
   * is gathered off the page until it reaches past the block at the top of the view, put in
   * place then, and its later parts follow below as they come. True when it was shown;
   * `placement.shown` is told as it appears.
   */
  async refresh(document: ShownDocument, placement: Placement): Promise<boolean> {
    const { document: doc, scroll } = this.elements;
    if (document.kind === 'prepared') {
      const { record, prepared } = document;
      void this.replaceInPlace(record, () => doc.replaceChildren(prepared.fragment), prepared.headings, prepared.images, placement);
      return true;
    }
    // Blocks the new version must hold before it takes the old one's place.
    const reach = (this.sourceMode ? 0 : blocksThroughView(doc, scroll)) + REFRESH_BLOCKS_BELOW;
    const parts = new DocumentParts(doc, scroll);
    const staged: PreparedDocument[] = [];
    let record: DocumentPayload | null = null;
    let live = false;
    let images = Promise.resolve();
    const putInPlace = (read: DocumentPayload) => {
      live = true;
      const prepared = staged.filter((part) => part !== undefined);
      images = this.replaceInPlace(read, () => parts.commit(), prepared.flatMap((part) => part.headings), prepared.flatMap((part) => part.images), placement);
    };
    const queue = new PartQueue<PreparedDocument | null>({
      prepare: (_index, html) => (placement.isCurrent() && record !== null ? parts.prepare(html) : null),
      place: (index, prepared) => {
        const read = record;
        if (!placement.isCurrent() || read === null || prepared === null) return;
        if (live) {
          parts.place(index, prepared, () => undefined);
          this.extendOutline(prepared.headings);
          images = images.then(() => this.loadImages(prepared.images, read.path, placement));
          return;
        }
        parts.stage(index, prepared);
        staged[index] = prepared;
        if (parts.stagedBlocks > reach) putInPlace(read);
      },
    });
    await document.source((read) => {
      record = read;
    }, queue.push);
    await queue.drained();
    const read: DocumentPayload | null = record;
    if (!placement.isCurrent() || read === null || parts.empty) return false;
    if (!live) putInPlace(read);
    const headings = parts.renumberHeadings();
    if (headings !== null) this.renderOutline(headings);
    return true;
  }

  /**
   * Swaps the document's content by `put` and brings the reader back to the same place;
   * settles when its images have stopped loading.
   */
  private replaceInPlace(
    record: DocumentPayload,
    put: () => void,
    headings: readonly OutlineEntry[],
    images: PreparedDocument['images'],
    placement: Placement,
  ): Promise<void> {
    const { document: doc, scroll } = this.elements;
    const place = this.sourceMode ? null : captureReadingPlace(doc, scroll);
    const sourceTop = scroll.scrollTop;
    this.releaseImages();
    doc.classList.remove(DEFERRED_LAYOUT);
    put();
    this.setSource(record.content);
    this.renderOutline(headings);
    if (place !== null) restoreReadingPlace(place, doc, scroll);
    else scroll.scrollTop = sourceTop;
    placement.shown(record);
    return this.loadImages(images, record.path, placement);
  }

  /** Where the reader is in the formatted document on screen; null without one (or in the source view). */
  capturePlace(): ReadingPlace | null {
    const { document: doc, scroll } = this.elements;
    if (this.sourceMode || doc.hidden || doc.firstElementChild === null) return null;
    return captureReadingPlace(doc, scroll);
  }

  /** Brings the reader back to `place` in the document on screen. */
  restorePlace(place: ReadingPlace): void {
    const { document: doc, scroll } = this.elements;
    if (this.sourceMode) {
      this.sourceMode = false;
      this.present(this.presented.shown, this.presented.editing);
    }
    restoreReadingPlace(place, doc, scroll);
  }

  /** The source view's text: the document as last read or saved. */
  setSource(content: string): void {
    this.elements.source.textContent = content;
  }

  /** No document: the reading area, the source and the outline empty. */
  clear(): void {
    this.releaseImages();
    this.sourceMode = false;
    this.elements.document.replaceChildren();
    this.elements.source.textContent = '';
    this.elements.outlineLinks.replaceChildren();
  }

  /** Shows or hides the outline panel. */
  showOutline(show: boolean): void {
    const { outline, layout, toggleOutline } = this.elements;
    outline.hidden = !show;
    layout.classList.toggle('with-outline', show);
    toggleOutline.setAttribute('aria-expanded', String(show));
  }

  get outlineShown(): boolean {
    return !this.elements.outline.hidden;
  }

  /** The loading indicator, and the reading area marked busy meanwhile. */
  showLoading(busy: boolean): void {
    this.elements.loading.hidden = !busy;
    if (busy) this.elements.scroll.setAttribute('aria-busy', 'true');
    else this.elements.scroll.removeAttribute('aria-busy');
  }

  /**
   * Shows the formatted document or its source (`shown`: a document is there to read). Asked
   * on every change of the window's state, so what is already shown is not written again.
   */
  present(shown: boolean, editing: boolean): void {
    this.presented = { shown, editing };
    const { document: doc, source, scroll, toggleSource } = this.elements;
    setHidden(scroll, editing);
    setHidden(doc, !(shown && !this.sourceMode));
    setHidden(source, !(shown && this.sourceMode));
    const label = this.sourceMode ? 'Voltar ao documento formatado' : 'Ver Markdown original';
    if (toggleSource.title === label && toggleSource.getAttribute('aria-pressed') === String(this.sourceMode)) return;
    toggleSource.setAttribute('aria-pressed', String(this.sourceMode));
    toggleSource.title = label;
    toggleSource.setAttribute('aria-label', label);
  }

  /** Scrolls to the heading or element named by `anchor` (already decoded); empty is the top. */
  scrollToAnchor(anchor: string, behavior: ScrollBehavior = 'auto'): void {
    const { scroll, document: doc } = this.elements;
    if (anchor === '') {
      scroll.scrollTop = 0;
      return;
    }
    if (this.sourceMode) {
      this.sourceMode = false;
      this.present(this.presented.shown, this.presented.editing);
    }
    const target = this.anchorTarget(anchor);
    if (target === undefined) {
      this.options.notify(ANCHOR_NOT_FOUND);
      return;
    }
    for (let node = target.parentElement; node !== null && node !== doc; node = node.parentElement) {
      if (node instanceof HTMLDetailsElement) node.open = true;
    }
    // A long way is gone at once: a glide over parts of the document not laid out yet would
    // aim at their estimated heights and stop short.
    const view = scroll.getBoundingClientRect();
    const far = Math.abs(target.getBoundingClientRect().top - view.top) > 2 * view.height;
    target.scrollIntoView({ block: 'start', behavior: far ? 'instant' : behavior });
    target.tabIndex = -1;
    target.focus({ preventScroll: true });
  }

  releaseImages(): void {
    for (const url of this.blobs) URL.revokeObjectURL(url);
    this.blobs = [];
  }

  /**
   * Shows a document while it is converted: its beginning as soon as the first part is ready,
   * each later part below it as it comes, so that reading starts long before a large document
   * is complete. The page stays responsive: parts are handed on in short tasks, however many
   * arrive at once. An anchor is scrolled to once the part holding it is there.
   */
  private async showInParts(source: PartSource, placement: Placement): Promise<boolean> {
    const parts = new DocumentParts(this.elements.document, this.elements.scroll);
    let images = Promise.resolve();
    let pendingAnchor = placement.place === undefined ? placement.anchor : '';
    let pendingPlace = placement.place;
    // The document comes before its first part.
    let record: DocumentPayload | null = null;
    // Sanitising a part and placing it are steps of their own, so that input waits for one only.
    const prepare = (_index: number, html: string): PreparedDocument | null =>
      placement.isCurrent() && record !== null ? parts.prepare(html) : null;
    const place = (index: number, prepared: PreparedDocument | null): void => {
      const read = record;
      if (!placement.isCurrent() || read === null || prepared === null) return;
      const first = parts.empty;
      parts.place(index, prepared, () => {
        images = this.mount(read, prepared, placement, true);
      });
      if (!first) {
        this.extendOutline(prepared.headings);
        images = images.then(() => this.loadImages(prepared.images, read.path, placement));
      }
      if (pendingAnchor !== '' && this.anchorTarget(pendingAnchor) !== undefined) {
        this.scrollToAnchor(pendingAnchor, 'instant');
        pendingAnchor = '';
      }
      if (pendingPlace !== undefined && placeReachable(pendingPlace, this.elements.document)) {
        this.restorePlace(pendingPlace);
        pendingPlace = undefined;
      }
    };
    const queue = new PartQueue({ prepare, place });
    await source((read) => {
      record = read;
    }, queue.push);
    await queue.drained();
    if (!placement.isCurrent()) return false;
    if (parts.empty) return false;
    const headings = parts.renumberHeadings();
    if (headings !== null) this.renderOutline(headings);
    // Not found in any part: say so now that the whole document is there.
    if (pendingAnchor !== '') this.scrollToAnchor(pendingAnchor, 'instant');
    if (pendingPlace !== undefined) this.restorePlace(pendingPlace);
    return true;
  }

  /**
   * Shows a prepared document in one synchronous stretch, or the first part of one that
   * arrives in parts (`inParts`: its anchor waits for the part that holds it). Settles when
   * its images have stopped loading.
   */
  private mount(record: DocumentPayload, prepared: PreparedDocument, placement: Placement, inParts: boolean): Promise<void> {
    const { document: doc, scroll } = this.elements;
    const { anchor } = placement;
    this.releaseImages();
    // Taken before the window leaves edit mode, which forgets the view it kept.
    const kept = placement.keptView();
    this.sourceMode = kept?.sourceMode ?? false;
    placement.shown(record);
    // A remembered scroll position is only right in the whole layout, so it is made at once.
    // Parts are laid out as they come, each on its own: a document in parts needs no deferring.
    const place = inParts ? undefined : placement.place;
    const deferred = kept === null && place === undefined && !inParts;
    doc.classList.toggle(DEFERRED_LAYOUT, deferred);
    doc.replaceChildren(prepared.fragment);
    if (deferred) this.completeLayoutAfterPaint(placement, anchor);
    this.setSource(record.content);
    this.renderOutline(prepared.headings);
    // At once: a glide from where the previous document stood would be stopped half-way by the
    // layout step after the first paint, and the document would open somewhere in its middle.
    scroll.scrollTo({ top: kept?.scrollTop ?? 0, behavior: 'instant' });
    if (place !== undefined) {
      restoreReadingPlace(place, doc, scroll);
      this.focusReadingArea();
    } else if (anchor !== '' && !inParts) {
      // A document just opened starts at its anchor rather than gliding there from the top.
      this.scrollToAnchor(anchor, 'instant');
    } else {
      this.focusReadingArea();
    }
    return this.loadImages(prepared.images, record.path, placement);
  }

  /** Loads a shown document's images (see hydrateImages); settles when they have stopped. */
  private loadImages(
    images: PreparedDocument['images'],
    documentPath: string,
    placement: Pick<Placement, 'workspaceId' | 'isCurrent'>,
  ): Promise<void> {
    return hydrateImages({
      images,
      documentPath,
      workspaceId: placement.workspaceId,
      readImage: (id, imagePath) => this.options.readImage(id, imagePath),
      isCurrent: () => placement.isCurrent(),
      keepUrl: (url) => this.blobs.push(url),
    });
  }

  /**
   * Lays out the whole document once its first paint is on screen, so that positions, the
   * scroll bar and anchors become exact; the block at the top of the view stays where it is,
   * and the heading the document was opened at is aligned again, since the blocks above it
   * were only estimated when it was first scrolled to.
   */
  private completeLayoutAfterPaint(placement: Placement, anchor: string): void {
    const { document: doc, scroll } = this.elements;
    afterNextPaint(() => {
      if (!placement.isCurrent() || !doc.isConnected || !doc.classList.contains(DEFERRED_LAYOUT)) return;
      const target = anchor === '' ? undefined : this.anchorTarget(anchor);
      const kept = firstBlockBelow(doc, scroll.getBoundingClientRect().top);
      const before = kept?.getBoundingClientRect().top ?? 0;
      doc.classList.remove(DEFERRED_LAYOUT);
      if (target !== undefined) {
        target.scrollIntoView({ block: 'start', behavior: 'instant' });
        return;
      }
      const shift = (kept?.getBoundingClientRect().top ?? 0) - before;
      if (shift !== 0) scroll.scrollTo({ top: scroll.scrollTop + shift, behavior: 'instant' });
    });
  }

  /**
   * Gives the reading area the keyboard focus when nothing holds it or when the tree that
   * opened the document does, so that Page Down, Space and the arrows scroll the document.
   * The document appearing shows where the keys go: no ring is drawn around the whole area
   * (Tab still draws it).
   */
  private focusReadingArea(): void {
    const { document: doc, scroll, opener } = this.elements;
    const active = doc.ownerDocument.activeElement;
    if (active === null || active === active.ownerDocument.body || opener.contains(active)) {
      const options: FocusOptions & { focusVisible?: boolean } = { preventScroll: true, focusVisible: false };
      scroll.focus(options);
    }
  }

  /** The first element of the document that `anchor` names, in document order. */
  private anchorTarget(anchor: string): HTMLElement | undefined {
    const wanted = [HEADING_ID_PREFIX + anchor, USER_CONTENT_PREFIX + anchor];
    return [...this.elements.document.querySelectorAll<HTMLElement>('[id]')].find((element) => wanted.includes(element.id));
  }

  private renderOutline(headings: readonly OutlineEntry[]): void {
    const links = this.elements.outlineLinks;
    links.replaceChildren();
    if (headings.length === 0) {
      const note = links.ownerDocument.createElement('p');
      note.textContent = NO_HEADINGS;
      links.append(note);
      return;
    }
    this.extendOutline(headings);
  }

  /** Adds entries below those of the outline (a later part's headings). */
  private extendOutline(headings: readonly OutlineEntry[]): void {
    if (headings.length === 0) return;
    const links = this.elements.outlineLinks;
    const doc = links.ownerDocument;
    if (links.firstElementChild instanceof HTMLParagraphElement) links.replaceChildren();
    for (const heading of headings) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.textContent = heading.text;
      button.style.paddingLeft = `${12 + (heading.level - 1) * 12}px`;
      const href = `#${encodeURIComponent(heading.id)}`;
      button.addEventListener('click', () => this.options.follow(href));
      links.append(button);
    }
  }
}

function setHidden(element: HTMLElement, hidden: boolean): void {
  if (element.hidden !== hidden) element.hidden = hidden;
}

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
