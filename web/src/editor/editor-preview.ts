// The editor's live preview: the draft rendered by its own background renderer after a pause
// in typing, sanitised like the reading view, with the folder's images. Every scheduled or
// started render raises the generation, so a late result or image never lands in a newer one.
import type { NativeBridge } from '../bridge/types';
import { hydrateImages } from '../reader/images';
import { followScrollBars } from '../reader/scroll-bars';
import { sanitizeDocument } from '../sanitize';

export const PREVIEW_DELAY_MS = 300;
export const PREVIEW_UPDATING = 'Atualizando…';
export const PREVIEW_FAILED = 'Não foi possível atualizar a prévia.';
/** Keeps the preview's ids apart from the hidden reading view's. */
export const PREVIEW_ID_PREFIX = 'editor-preview-';

/** What renders Markdown for the preview; a RenderWorkerClient of its own in the page. */
export interface PreviewRenderer {
  render(content: string): Promise<string>;
  cancel(): void;
}

export interface PreviewOptions {
  article: HTMLElement;
  status: HTMLElement;
  renderer: PreviewRenderer;
  bridge: Pick<NativeBridge, 'readImage'>;
  /** False while the editor is hidden: results are dropped. */
  isShown(): boolean;
}

export class EditorPreview {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private blobs: string[] = [];
  private documentPath = '';
  private workspaceId = 0;

  constructor(private readonly options: PreviewOptions) {
    followScrollBars(options.article);
  }

  /** Starts over on another document, rendering `text` at once. */
  open(documentPath: string, workspaceId: number, text: () => string): void {
    this.documentPath = documentPath;
    this.workspaceId = workspaceId;
    void this.render(this.nextGeneration(), text);
  }

  /** Renders once typing has paused for PREVIEW_DELAY_MS; the old preview stays meanwhile. */
  schedule(text: () => string): void {
    const g = this.nextGeneration();
    this.showBusy();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.render(g, text);
    }, PREVIEW_DELAY_MS);
  }

  /** Empties the preview and stops everything still pending for it. */
  close(): void {
    this.nextGeneration();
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

  private async render(g: number, text: () => string): Promise<void> {
    const { article, status, renderer } = this.options;
    this.showBusy();
    try {
      const html = await renderer.render(text());
      // Sanitising and showing a large preview hold the page for a moment: keys already
      // pressed go first, and a newer preview makes this one moot.
      await nextTask();
      if (!this.isCurrent(g)) return;
      const prepared = sanitizeDocument(html);
      for (const element of prepared.fragment.querySelectorAll('[id]')) element.id = PREVIEW_ID_PREFIX + element.id;
      this.releaseImages();
      article.replaceChildren(prepared.fragment);
      status.textContent = '';
      void hydrateImages({
        images: prepared.images,
        documentPath: this.documentPath,
        workspaceId: this.workspaceId,
        readImage: (id, path) => this.options.bridge.readImage(id, path),
        isCurrent: () => this.isCurrent(g),
        keepUrl: (url) => this.blobs.push(url),
      });
    } catch (error) {
      if (this.isCurrent(g)) {
        status.textContent = error instanceof Error && error.message !== '' ? error.message : PREVIEW_FAILED;
      }
    } finally {
      if (g === this.generation) article.removeAttribute('aria-busy');
    }
  }

  private releaseImages(): void {
    for (const url of this.blobs) URL.revokeObjectURL(url);
    this.blobs = [];
  }
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
