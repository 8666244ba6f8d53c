// PrintView: prepares a clean copy of a document for the printer. The Markdown is rendered
// afresh into `print-root` (the only thing the print style rules show), every image is loaded
// and decoded first, and only then is the host asked to print. The host answers once its dialog
// is over (printed, cancelled or failed), and the copy goes with the answer: a cancelled dialog
// fires no "afterprint". A print that stops being wanted while it is prepared (another
// document, a save, an edit) is dropped without a word.
//
// A renderer that converts in parts (the worker) hands the copy over as the reading view gets
// a document: part by part, with the same limits on blocks too large to lay out, each part
// sanitised and put in place in short tasks, so the page keeps answering while a long document
// is prepared.
import type { NativeBridge } from '../bridge/types';
import { createElementBeside } from '../dom';
import { IMAGE_INVALID_ADDRESS, resolveLink } from '../links';
import { PartQueue } from '../reader/document-parts';
import { IMAGE_UNSUPPORTED, imageMimeType, MAX_PARALLEL_IMAGE_READS, showImageFallback } from '../reader/images';
import { RenderWorkerClient, type PartListener } from '../render/client';
import { renderFailureText } from '../render/messages';
import { sanitizeDocument, type PendingImage } from '../sanitize';

/** How long the render worker is given before the page converts the text itself. */
export const PRINT_RENDER_TIMEOUT_MS = 5000;
/** How long each image is given to decode. */
export const IMAGE_DECODE_TIMEOUT_MS = 5000;
export const PRINT_RENDER_TIMED_OUT = 'Tempo esgotado ao formatar a impressão.';
export const IMAGE_DECODE_TIMED_OUT = 'Tempo esgotado ao carregar imagem.';
export const PRINT_ROOT_ID = 'print-root';

export interface PrintJob {
  /** The Markdown text to print. */
  content: string;
  /** The document's workspace-relative path; image addresses are resolved against it. */
  path: string;
  workspaceId: number;
}

/** Whether the print is still wanted; checked after every step that waits. */
export type PrintValidity = () => boolean;

/** What renders the copy; a RenderWorkerClient of the print view's own in the page. */
export interface PrintRenderer {
  render(content: string): Promise<string>;
  /** Renders in parts (see Renderer); without it the copy is rendered whole. */
  renderInParts?(content: string, onPart: PartListener): Promise<void>;
  cancel(): void;
}

/** The copy as it is made: its article, and the images still to load, in document order. */
interface Copy {
  article: HTMLElement;
  images: PendingImage[];
}

/** Thrown inside the preparation when the print is no longer wanted. */
class Abandoned extends Error {}

export interface PrintViewOptions {
  bridge: Pick<NativeBridge, 'readImage' | 'printDocument'>;
  /** The page whose body receives `print-root`. */
  document?: Document;
  renderer?: PrintRenderer;
  /** Converts on the page's own thread when the worker does not answer in time. */
  loadConverter?: () => Promise<(markdown: string) => string>;
}

const loadPageConverter = async () => (await import('../render/convert')).parseMarkdown;

export class PrintView {
  readonly root: HTMLElement;
  /** True while a print is being prepared. */
  preparing = false;
  private urls: string[] = [];
  private readonly bridge: PrintViewOptions['bridge'];
  private readonly renderer: PrintRenderer;
  private readonly loadConverter: () => Promise<(markdown: string) => string>;

  constructor(options: PrintViewOptions) {
    const page = options.document ?? document;
    this.bridge = options.bridge;
    this.renderer = options.renderer ?? new RenderWorkerClient();
    this.loadConverter = options.loadConverter ?? loadPageConverter;
    this.root = createElementBeside(page, 'section');
    this.root.id = PRINT_ROOT_ID;
    this.root.setAttribute('aria-hidden', 'true');
    page.body.append(this.root);
    // The copy is no longer needed once the printer has it; the host's answer, which comes
    // later (and also after a cancelled dialog), clears it too.
    page.defaultView?.addEventListener('afterprint', () => this.clear());
  }

  /** Empties the copy and releases its images. */
  clear(): void {
    this.root.replaceChildren();
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
  }

  /**
   * Prepares the copy and asks the host to print it. Settles once the host has answered (its
   * dialog is over), or as soon as the print is no longer wanted; a second request during
   * preparation is ignored. The copy and its images are gone when it settles. Rejects with the
   * failure when the copy cannot be made or the host refuses.
   */
  async print(job: PrintJob, isValid: PrintValidity): Promise<void> {
    if (this.preparing) return;
    this.preparing = true;
    this.clear();
    try {
      const copy = this.renderer.renderInParts === undefined
        ? await this.renderWhole(job.content, isValid)
        : await this.renderInParts(job.content, isValid);
      if (copy === null || !isValid()) return;
      this.root.replaceChildren(copy.article);
      await this.loadImages(copy.images, job, isValid);
      if (!isValid()) return;
      await this.bridge.printDocument();
      this.clear();
    } catch (error) {
      this.clear();
      // A print no longer wanted says nothing, whatever stopped it.
      if (isValid() && !(error instanceof Abandoned)) throw error;
    } finally {
      this.preparing = false;
      if (!isValid()) this.clear();
    }
  }

  /** The copy made from the whole document's HTML at once; null when the print was dropped. */
  private async renderWhole(content: string, isValid: PrintValidity): Promise<Copy | null> {
    const html = await this.renderWithTimeout<string>(this.renderer.render(content), content, isValid);
    if (html === null || !isValid()) return null;
    const article = this.newArticle();
    const { fragment, images } = sanitizeDocument(html);
    article.append(forPrint(fragment));
    return { article, images };
  }

  /**
   * The copy made part by part as the renderer hands them over, each sanitised and put in
   * place in a short task of its own; null when the print was dropped. A part sent again takes
   * the place of its first version.
   */
  private async renderInParts(content: string, isValid: PrintValidity): Promise<Copy | null> {
    const article = this.newArticle();
    const parts: { nodes: ChildNode[]; images: PendingImage[] }[] = [];
    const queue = new PartQueue((index, html) => {
      if (!isValid()) {
        this.renderer.cancel();
        throw new Abandoned();
      }
      const { fragment, images } = sanitizeDocument(html);
      const nodes = [...forPrint(fragment).childNodes];
      const replaced = parts[index];
      parts[index] = { nodes, images };
      if (replaced === undefined) {
        article.append(fragment);
        return;
      }
      const after = replaced.nodes.at(-1)?.nextSibling ?? parts.slice(index + 1).find((part) => part?.nodes.length)?.nodes[0] ?? null;
      article.insertBefore(fragment, after);
      for (const node of replaced.nodes) node.remove();
    });
    let arrived!: () => void;
    const firstPart = new Promise<undefined>((resolve) => {
      arrived = () => resolve(undefined);
    });
    const rendering = this.renderer.renderInParts!(content, (index, html, from) => {
      arrived();
      queue.push(index, html, from);
    });
    // The time-out bounds the wait for the worker's first answer, not for the whole document.
    const whole = await this.renderWithTimeout(Promise.race([firstPart, rendering.then(() => undefined)]), content, isValid);
    if (whole === null) return null;
    if (whole !== undefined) {
      // Converted on the page after the worker failed to answer: the whole text at once.
      const { fragment, images } = sanitizeDocument(whole);
      article.append(forPrint(fragment));
      return { article, images };
    }
    try {
      await rendering;
    } catch (error) {
      if (!isValid()) return null;
      throw error;
    }
    await queue.drained();
    if (!isValid()) return null;
    return { article, images: parts.flatMap((part) => part?.images ?? []) };
  }

  private newArticle(): HTMLElement {
    const article = createElementBeside(this.root, 'article');
    article.className = 'markdown-body';
    return article;
  }

  /**
   * Waits for `rendering` at most PRINT_RENDER_TIMEOUT_MS, then converts `content` on the page
   * instead. Null when the print was dropped meanwhile.
   */
  private async renderWithTimeout<T>(rendering: Promise<T>, content: string, isValid: PrintValidity): Promise<T | string | null> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(PRINT_RENDER_TIMED_OUT)), PRINT_RENDER_TIMEOUT_MS);
    });
    try {
      return await Promise.race([rendering, timedOut]);
    } catch (error) {
      if (!(error instanceof Error) || error.message !== PRINT_RENDER_TIMED_OUT) throw error;
      // The worker never answered (it may not have started at all): convert here instead.
      rendering.catch(() => {}); // rejected by the cancel below
      this.renderer.cancel();
      if (!isValid()) return null;
      const convert = await this.loadConverter();
      if (!isValid()) return null;
      try {
        return convert(content);
      } catch (error) {
        throw new Error(renderFailureText(error));
      }
    } finally {
      clearTimeout(timer);
    }
  }

  /** Loads the images in document order, at most four at a time. */
  private async loadImages(images: readonly PendingImage[], job: PrintJob, isValid: PrintValidity): Promise<void> {
    let cursor = 0;
    const loader = async (): Promise<void> => {
      while (cursor < images.length && isValid()) {
        const image = images[cursor++]!;
        try {
          await this.loadImage(image, job, isValid);
        } catch {
          if (isValid()) showImageFallback(image.element, image.source);
        }
      }
    };
    const count = Math.min(MAX_PARALLEL_IMAGE_READS, images.length);
    await Promise.all(Array.from({ length: count }, loader));
  }

  private async loadImage(image: PendingImage, job: PrintJob, isValid: PrintValidity): Promise<void> {
    const target = resolveLink(image.source, job.path);
    let address: string;
    if (target.kind === 'external') {
      address = target.url;
    } else if (target.kind === 'local') {
      const type = imageMimeType(target.path);
      if (type === undefined) throw new Error(IMAGE_UNSUPPORTED);
      const bytes = await this.bridge.readImage(job.workspaceId, target.path);
      if (!isValid()) return;
      address = URL.createObjectURL(new Blob([bytes], { type }));
      this.urls.push(address);
    } else {
      throw new Error(IMAGE_INVALID_ADDRESS);
    }
    const element = image.element;
    element.setAttribute('loading', 'eager');
    element.src = address;
    await decodeWithin(element, IMAGE_DECODE_TIMEOUT_MS);
  }
}

/** The copy's form of sanitised HTML: no ids (the reading view keeps its anchors), every section open. */
function forPrint(fragment: DocumentFragment): DocumentFragment {
  for (const element of fragment.querySelectorAll('[id]')) element.removeAttribute('id');
  for (const details of fragment.querySelectorAll('details')) details.setAttribute('open', '');
  return fragment;
}

/** Waits until `image` is decoded, failing after `limitMs`; at once where decoding is not offered. */
async function decodeWithin(image: HTMLImageElement, limitMs: number): Promise<void> {
  if (typeof image.decode !== 'function') return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(IMAGE_DECODE_TIMED_OUT)), limitMs);
  });
  const decoding = image.decode();
  decoding.catch(() => {}); // once the time is up nobody waits for it any more
  try {
    await Promise.race([decoding, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}
