// DraftRenderClient: renders the editor's draft in one background worker that lives as long as
// the client, so the worker keeps the last draft and converts only what an edit changed.
// Cancelling settles the pending render at once; the worker drops that draft's conversion as
// soon as it sees a newer one (between parts). A worker that fails is ended, and the next
// render starts a fresh one, which converts its draft whole.
import { createRenderWorker, type PartListener, type RenderWorkerFactory, type RenderWorkerLike } from './client';
import { RENDER_CANCELLED, RENDER_START_FAILED } from './messages';

/**
 * One part of the draft: its HTML, or null when it is the part shown with `key` (see
 * renderDraft). `key` names the part in a later render.
 */
export type DraftPartListener = (index: number, html: string | null, from: number, key: number) => void;

/** Keys of one worker apart from another's: a new worker knows none of the old keys. */
const KEYS_PER_WORKER = 2 ** 32;

interface Pending {
  id: number;
  onPart: DraftPartListener;
  resolve: () => void;
  reject: (error: Error) => void;
}

export class DraftRenderClient {
  private worker: RenderWorkerLike | null = null;
  private pending: Pending | null = null;
  private id = 0;
  /** How many workers were started: the high part of the keys handed out. */
  private workers = 0;

  constructor(private readonly createWorker: RenderWorkerFactory = createRenderWorker) {}

  /** The draft's HTML whole. */
  async render(content: string): Promise<string> {
    const parts: string[] = [];
    await this.renderInParts(content, (index, html) => {
      parts[index] = html;
    });
    return parts.join('');
  }

  /** Converts the next version of the draft in parts, each sent with its HTML. */
  renderInParts(content: string, onPart: PartListener): Promise<void> {
    return this.renderDraft(content, [], (index, html, from) => onPart(index, html ?? '', from));
  }

  /**
   * Converts the next version of the draft in parts: `onPart` gets every part, each index once,
   * in order; one whose HTML is that of a part in `shown` (keys given before) comes as that key
   * alone. The promise settles after the last. Cancels the render still pending first.
   */
  renderDraft(content: string, shown: readonly number[], onPart: DraftPartListener): Promise<void> {
    this.cancel();
    const id = ++this.id;
    return new Promise<void>((resolve, reject) => {
      let worker: RenderWorkerLike;
      try {
        worker = this.worker ?? this.start();
      } catch {
        reject(new Error(RENDER_START_FAILED));
        return;
      }
      this.pending = { id, onPart, resolve, reject };
      const base = this.workers * KEYS_PER_WORKER;
      const own = shown.filter((key) => key > base && key < base + KEYS_PER_WORKER).map((key) => key - base);
      worker.postMessage({ id, content, draft: true, shown: own });
    });
  }

  /** Settles the pending render as cancelled; nothing reaches its `onPart` after it. */
  cancel(): void {
    const pending = this.pending;
    this.pending = null;
    pending?.reject(new Error(RENDER_CANCELLED));
  }

  /** Ends the worker and what it keeps; the next render starts a new one. */
  release(): void {
    this.cancel();
    this.worker?.terminate();
    this.worker = null;
  }

  private start(): RenderWorkerLike {
    const worker = this.createWorker();
    this.workers++;
    worker.onmessage = (event) => {
      const reply = event.data;
      const pending = this.pending;
      if (pending === null || reply?.id !== pending.id) return;
      if ('part' in reply) {
        try {
          const base = this.workers * KEYS_PER_WORKER;
          pending.onPart(reply.index, reply.same === true ? null : reply.part, reply.from ?? 0, base + (reply.key ?? 0));
        } catch (error) {
          this.pending = null;
          pending.reject(error instanceof Error ? error : new Error(String(error)));
        }
        return;
      }
      if ('document' in reply) return;
      this.pending = null;
      if (typeof reply.error === 'string') pending.reject(new Error(reply.error));
      else pending.resolve();
    };
    worker.onerror = (event) => {
      // The default action would report the error on the page's console a second time.
      event.preventDefault();
      worker.terminate();
      if (this.worker !== worker) return;
      this.worker = null;
      const pending = this.pending;
      this.pending = null;
      pending?.reject(new Error(RENDER_START_FAILED));
    };
    this.worker = worker;
    return worker;
  }
}
