// The editor's live preview: the draft rendered by its own background renderer after a pause
// in typing, sanitised like the reading view, with the folder's images. Every scheduled or
// started render raises the generation, so a late result or image never lands in a newer one.
// The draft is converted in parts (off the page's thread, converting again only what an edit
// touched); a part whose HTML is the same as one on screen is left as it is, so an edit
// sanitises and places only the parts it touched, in short tasks that let keys go first. After an edit the preview brings the part holding the
// caret into view.
import type { NativeBridge } from '../bridge/types';
import { PartQueue } from '../reader/document-parts';
import { hydrateImages } from '../reader/images';
import { followScrollBars } from '../reader/scroll-bars';
import type { PartListener } from '../render/client';
import type { DraftPartListener } from '../render/draft-client';
import GithubSlugger from 'github-slugger';
import { anchorHeadings, sanitizeDocument, type PreparedDocument } from '../sanitize';

export const PREVIEW_DELAY_MS = 300;
export const PREVIEW_UPDATING = 'Atualizando…';
export const PREVIEW_FAILED = 'Não foi possível atualizar a prévia.';
/** Keeps the preview's ids apart from the hidden reading view's. */
export const PREVIEW_ID_PREFIX = 'editor-preview-';

/** What renders Markdown for the preview; a RenderWorkerClient of its own in the page. */
export interface PreviewRenderer {
  render(content: string): Promise<string>;
  /** Renders in parts (see RenderWorkerClient); without it the preview renders whole. */
  renderInParts?(content: string, onPart: PartListener): Promise<void>;
  /**
   * Renders the next version of the draft in parts, naming a part that is already shown by its
   * key instead of sending its HTML (see DraftRenderClient); preferred to renderInParts.
   */
  renderDraft?(content: string, shown: readonly number[], onPart: DraftPartListener): Promise<void>;
  cancel(): void;
  /** Lets go of what the renderer keeps for the document (a draft renderer's last draft). */
  release?(): void;
}

/** One part of the preview on screen: the HTML it was made from and where its text starts. */
interface PlacedPart {
  html: string;
  from: number;
  element: HTMLElement;
  /** The object URLs of its images. */
  blobs: string[];
  /** Its key with the draft renderer. */
  key?: number;
}

/** The class of the block each part of the preview is placed in. */
export const PREVIEW_PART_CLASS = 'editor-preview-part';

export interface PreviewOptions {
  article: HTMLElement;
  status: HTMLElement;
  renderer: PreviewRenderer;
  bridge: Pick<NativeBridge, 'readImage'>;
  /** False while the editor is hidden: results are dropped. */
  isShown(): boolean;
  /** The caret's offset in the draft. */
  caret?(): number;
}

export class EditorPreview {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private blobs: string[] = [];
  private documentPath = '';
  private workspaceId = 0;
  private placed: PlacedPart[] = [];

  constructor(private readonly options: PreviewOptions) {
    followScrollBars(options.article);
  }

  /** Starts over on another document, rendering `text` at once. */
  open(documentPath: string, workspaceId: number, text: () => string): void {
    this.documentPath = documentPath;
    this.workspaceId = workspaceId;
    void this.render(this.nextGeneration(), text, false);
  }

  /** Renders once typing has paused for PREVIEW_DELAY_MS; the old preview stays meanwhile. */
  schedule(text: () => string): void {
    const g = this.nextGeneration();
    this.showBusy();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.render(g, text, true);
    }, PREVIEW_DELAY_MS);
  }

  /** Empties the preview and stops everything still pending for it. */
  close(): void {
    this.nextGeneration();
    this.options.renderer.release?.();
    this.options.article.replaceChildren();
    this.options.article.removeAttribute('aria-busy');
    this.options.status.textContent = '';
    this.releaseImages();
    this.documentPath = '';
    this.workspaceId = 0;
  }

  /** Raises the generation and cancels the pending timer and render. */
  private nextGeneration(): number {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.options.renderer.cancel();
    this.generation += 1;
    return this.generation;
  }

  private isCurrent(g: number): boolean {
    return g === this.generation && this.options.isShown();
  }

  // Runs on every keystroke: nothing is written when the preview already says so.
  private showBusy(): void {
    const { article, status } = this.options;
    if (article.getAttribute('aria-busy') !== 'true') article.setAttribute('aria-busy', 'true');
    if (status.textContent !== PREVIEW_UPDATING) status.textContent = PREVIEW_UPDATING;
  }

  private async render(g: number, text: () => string, followCaret: boolean): Promise<void> {
    const { article, status, renderer } = this.options;
    this.showBusy();
    try {
      if (renderer.renderDraft !== undefined) {
        const shown = this.placed.flatMap((part) => (part.key === undefined ? [] : [part.key]));
        const content = text();
        await this.renderInParts(g, content, followCaret, (onPart) => renderer.renderDraft!(content, shown, onPart));
      } else if (renderer.renderInParts !== undefined) {
        const content = text();
        await this.renderInParts(g, content, followCaret, (onPart) => renderer.renderInParts!(content, onPart));
      } else {
        await this.renderWhole(g, text());
      }
      if (this.isCurrent(g)) status.textContent = '';
    } catch (error) {
      if (this.isCurrent(g)) {
        status.textContent = error instanceof Error && error.message !== '' ? error.message : PREVIEW_FAILED;
      }
    } finally {
      if (g === this.generation) article.removeAttribute('aria-busy');
    }
  }

  private async renderWhole(g: number, content: string): Promise<void> {
    const html = await this.options.renderer.render(content);
    // Sanitising and showing a large preview hold the page for a moment: keys already
    // pressed go first, and a newer preview makes this one moot.
    await nextTask();
    if (!this.isCurrent(g)) return;
    const prepared = prefixIds(sanitizeDocument(html));
    this.releaseImages();
    this.options.article.replaceChildren(prepared.fragment);
    this.loadImages(g, prepared, this.blobs);
  }

  /**
   * Takes the parts as the renderer sends them, in order, in tasks of their own. A part whose
   * HTML is the same as one on screen further down keeps that one's block (the blocks between
   * were changed or removed, and go); any other is sanitised and put after the part before it.
   * Blocks no part kept go at the end. The previous preview stays until its parts are replaced.
   */
  private async renderInParts(
    g: number,
    content: string,
    followCaret: boolean,
    renderInParts: (onPart: (index: number, html: string | null, from?: number, key?: number) => void) => Promise<void>,
  ): Promise<void> {
    const { article } = this.options;
    const old = this.placed;
    const oldByHtml = new Map<string, number[]>();
    old.forEach((part, index) => {
      const same = oldByHtml.get(part.html);
      if (same === undefined) oldByHtml.set(part.html, [index]);
      else same.push(index);
    });
    // Old parts before it were kept or removed.
    let cursor = 0;
    const fresh: PlacedPart[] = [];
    let changed = false;
    const dropOldUpTo = (end: number): void => {
      for (; cursor < end; cursor++) {
        old[cursor]!.element.remove();
        revoke(old[cursor]!.blobs);
        changed = true;
      }
    };
    const oldByKey = new Map(old.flatMap((part, index) => (part.key === undefined ? [] : [[part.key, index]])));
    const keys: (number | undefined)[] = [];
    const shownAlready = new Set<number>();
    let followedEarly = false;
    let followed = false;
    // Once a part starts past the caret, the part holding it is in place: brought into view.
    const followOnce = (start: number): void => {
      if (!followCaret || followed || start <= (this.options.caret?.() ?? Infinity)) return;
      followed = true;
      // Only the parts of this render: the old ones still shown after them are on their way out.
      this.showCaret(content, fresh);
    };
    const queue = new PartQueue((index, sent, from) => {
      if (!this.isCurrent(g)) return;
      const start = from ?? 0;
      let html = sent;
      if (shownAlready.has(index)) {
        // The renderer names only parts it was told are shown.
        const at = oldByKey.get(keys[index]!);
        if (at === undefined) throw new Error(PREVIEW_FAILED);
        if (at >= cursor) {
          dropOldUpTo(at);
          cursor++;
          old[at]!.from = start;
          fresh[index] = old[at]!;
          this.placed = [...fresh, ...old.slice(cursor)];
          followOnce(start);
          return;
        }
        // Named after a part kept further down: made again from its HTML.
        html = old[at]!.html;
      }
      const same = oldByHtml.get(html);
      while (same !== undefined && same.length > 0 && same[0]! < cursor) same.shift();
      if (fresh[index] === undefined && same !== undefined && same.length > 0) {
        const at = same.shift()!;
        dropOldUpTo(at);
        cursor++;
        old[at]!.from = start;
        old[at]!.key = keys[index] ?? old[at]!.key;
        fresh[index] = old[at]!;
        this.placed = [...fresh, ...old.slice(cursor)];
        followOnce(start);
        return;
      }
      changed = true;
      const prepared = prefixIds(sanitizeDocument(html));
      const element = article.ownerDocument.createElement('div');
      element.className = PREVIEW_PART_CLASS;
      element.append(prepared.fragment);
      const replaced = fresh[index];
      if (replaced !== undefined) {
        replaced.element.replaceWith(element);
        revoke(replaced.blobs);
      } else if (index > 0 && fresh[index - 1] !== undefined) fresh[index - 1]!.element.after(element);
      else if (index === 0) article.prepend(element);
      else article.append(element);
      const part: PlacedPart = { html, from: start, element, blobs: [], key: keys[index] };
      fresh[index] = part;
      // What the preview shows at every step, should a newer render start from here.
      this.placed = [...fresh, ...old.slice(cursor)];
      this.loadImages(g, prepared, part.blobs);
      // The edit is where the caret is: its first part is brought into view as it is placed
      // (as if it ran to the end; the next part, if any, corrects that).
      const caret = this.options.caret?.();
      if (followCaret && !followedEarly && caret !== undefined && start <= caret) {
        followedEarly = true;
        this.showCaretIn(part, content.length, caret);
      }
      followOnce(start);
    });
    await renderInParts((index, html, from, key) => {
      keys[index] = key;
      if (html === null) shownAlready.add(index);
      queue.push(index, html ?? '', from);
    });
    await queue.drained();
    if (!this.isCurrent(g)) return;
    dropOldUpTo(old.length);
    this.placed = fresh;
    // Repeated headings are numbered over the whole preview, as one conversion would.
    if (changed) anchorHeadings(article, new GithubSlugger(), PREVIEW_ID_PREFIX);
    if (followCaret) this.showCaret(content);
  }

  /** Brings the preview's block nearest to the caret's place in the draft into view. */
  private showCaret(content: string, parts: readonly PlacedPart[] = this.placed): void {
    const caret = this.options.caret?.();
    if (caret === undefined || parts.length === 0) return;
    let index = 0;
    while (index + 1 < parts.length && parts[index + 1]!.from <= caret) index++;
    this.showCaretIn(parts[index]!, parts[index + 1]?.from ?? content.length, caret);
  }

  /** Brings the block of `part` (its text up to `end`) as far down as `caret` into view. */
  private showCaretIn(part: PlacedPart, end: number, caret: number): void {
    const blocks = part.element.children;
    if (blocks.length === 0) return;
    // Within a part, the block as far down as the caret is in the part's text.
    const share = end > part.from ? (caret - part.from) / (end - part.from) : 0;
    const block = blocks[Math.min(blocks.length - 1, Math.floor(share * blocks.length))] as HTMLElement;
    const scroll = this.options.article.parentElement;
    if (scroll === null) return;
    const view = scroll.getBoundingClientRect();
    const box = block.getBoundingClientRect();
    if (box.bottom > view.top && box.top < view.bottom) return;
    block.scrollIntoView({ block: 'center' });
  }

  private loadImages(g: number, prepared: PreparedDocument, keep: string[]): void {
    void hydrateImages({
      images: prepared.images,
      documentPath: this.documentPath,
      workspaceId: this.workspaceId,
      readImage: (id, path) => this.options.bridge.readImage(id, path),
      isCurrent: () => this.isCurrent(g),
      keepUrl: (url) => keep.push(url),
    });
  }

  private releaseImages(): void {
    revoke(this.blobs);
    for (const part of this.placed) revoke(part.blobs);
    this.placed = [];
  }
}

function revoke(urls: string[]): void {
  for (const url of urls.splice(0)) URL.revokeObjectURL(url);
}

/** Keeps the preview's ids apart from the hidden reading view's. */
function prefixIds(prepared: PreparedDocument): PreparedDocument {
  for (const element of prepared.fragment.querySelectorAll('[id]')) element.id = PREVIEW_ID_PREFIX + element.id;
  return prepared;
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
