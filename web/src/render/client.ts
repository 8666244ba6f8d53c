// RenderWorkerClient: renders Markdown in a fresh background worker per request, so an
// outdated or runaway conversion is stopped at once by terminating its worker.
import type { DocumentPayload } from '../bridge/types';
import {
  RENDER_CANCELLED,
  RENDER_START_FAILED,
  type RenderDocument,
  type RenderPart,
  type RenderReply,
  type RenderRequest,
} from './messages';

/**
 * Receives a part's HTML; an index already given replaces that part. `from` is where the part's
 * text starts in the converted text, when the renderer knows it.
 */
export type PartListener = (index: number, html: string, from?: number) => void;

/** The part of a dedicated worker the client uses; tests hand in their own. */
export interface RenderWorkerLike {
  onmessage: ((event: MessageEvent<RenderReply | RenderPart | RenderDocument>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(request: RenderRequest): void;
  terminate(): void;
}

export type RenderWorkerFactory = () => RenderWorkerLike;

/** What renders Markdown for the reading view: a RenderWorkerClient in the page. */
export interface Renderer {
  render(content: string): Promise<string>;
  /**
   * Renders in parts, each handed over as soon as it is ready (a part with an index already
   * given replaces that one); settles after the last. A renderer without it renders whole.
   */
  renderInParts?(content: string, onPart: PartListener): Promise<void>;
  /**
   * Reads a document of the host's folder and renders it in parts: `onDocument` gets it as
   * read, before any part. Only a renderer that can reach the host has it. With
   * `unlessRevision`, a document that still has that revision is neither converted nor handed
   * on, and the promise settles with false; otherwise with true after the last part.
   */
  readInParts?(
    workspaceId: number,
    path: string,
    onDocument: (document: DocumentPayload) => void,
    onPart: PartListener,
    unlessRevision?: string,
  ): Promise<boolean>;
  cancel(): void;
  /** Gets the next render ready ahead of time, when the renderer can. */
  prepare?(): void;
  /** Undoes prepare() when no render follows. */
  discardPrepared?(): void;
}

/** Starts the bundled worker script (a module worker served from the page's own origin). */
export function createRenderWorker(): RenderWorkerLike {
  return new Worker(new URL('./render-worker.ts', import.meta.url), {
    type: 'module',
    name: 'render',
  });
}

/** A worker started ahead of its render; `failed` once its script could not start. */
interface PreparedWorker {
  worker: RenderWorkerLike;
  failed: boolean;
}

/** What the render calls back with as the worker answers; a render in one piece has neither. */
interface Listeners {
  onDocument?: (document: DocumentPayload) => void;
  onPart?: PartListener;
  onUnchanged?: () => void;
}

export class RenderWorkerClient implements Renderer {
  readonly readInParts?: Renderer['readInParts'];
  private worker: RenderWorkerLike | null = null;
  private prepared: PreparedWorker | null = null;
  private reject: ((error: Error) => void) | null = null;
  private id = 0;

  /** `readsFromHost`: the worker can reach the desktop host's commands (see readInParts). */
  constructor(
    private readonly createWorker: RenderWorkerFactory = createRenderWorker,
    readsFromHost = false,
  ) {
    if (readsFromHost) {
      this.readInParts = (workspaceId, path, onDocument, onPart, unlessRevision) =>
        this.inParts({ read: { workspaceId, path, unlessRevision } }, onDocument, onPart);
    }
  }

  /**
   * Converts `content` to HTML in a new worker. Cancels the render still pending on this
   * client first (its promise fails with "Renderização cancelada.").
   */
  render(content: string): Promise<string> {
    return this.start({ content }, {});
  }

  /**
   * Converts `content` in parts: `onPart` gets each part's HTML as soon as the worker has it
   * (a part whose index came before replaces that one), and the promise settles after the
   * last. Cancelling works as for render(); nothing reaches `onPart` after it.
   */
  async renderInParts(content: string, onPart: PartListener): Promise<void> {
    await this.inParts({ content }, undefined, onPart);
  }

  /** False when the document read was unchanged (nothing converted), else true after the last part. */
  private async inParts(
    source: Pick<RenderRequest, 'content' | 'read'>,
    onDocument: Listeners['onDocument'],
    onPart: PartListener,
  ): Promise<boolean> {
    let parts = 0;
    let unchanged = false;
    const html = await this.start(
      { ...source, inParts: true },
      {
        onDocument,
        onPart: (index, part, from) => {
          parts++;
          onPart(index, part, from);
        },
        onUnchanged: () => {
          unchanged = true;
        },
      },
    );
    if (unchanged) return false;
    // A worker that answers in one piece still gets its document shown.
    if (parts === 0) onPart(0, html);
    return true;
  }

  private start(request: Omit<RenderRequest, 'id'>, listeners: Listeners): Promise<string> {
    this.cancel();
    const id = ++this.id;
    return new Promise<string>((resolve, reject) => {
      let worker: RenderWorkerLike;
      try {
        worker = this.takePrepared() ?? this.createWorker();
      } catch {
        reject(new Error(RENDER_START_FAILED));
        return;
      }
      this.worker = worker;
      this.reject = reject;
      worker.onmessage = (event) => {
        const reply = event.data;
        if (reply?.id !== id || this.worker !== worker) return;
        if ('part' in reply || 'document' in reply) {
          try {
            if ('part' in reply) listeners.onPart?.(reply.index, reply.part, reply.from);
            else listeners.onDocument?.(reply.document);
          } catch (error) {
            this.finish(worker);
            reject(error instanceof Error ? error : new Error(String(error)));
          }
          return;
        }
        this.finish(worker);
        if (typeof reply.error === 'string') reject(new Error(reply.error));
        else {
          if (reply.unchanged === true) listeners.onUnchanged?.();
          resolve(reply.html ?? '');
        }
      };
      worker.onerror = (event) => {
        // The default action would report the error on the page's console a second time.
        event.preventDefault();
        this.finish(worker);
        reject(new Error(RENDER_START_FAILED));
      };
      worker.postMessage({ id, ...request });
    });
  }

  /**
   * Starts the next render's worker now, so that its script loads while the page is still
   * waiting for the document. It serves exactly one render, like any other.
   */
  prepare(): void {
    if (this.prepared !== null) return;
    let worker: RenderWorkerLike;
    try {
      worker = this.createWorker();
    } catch {
      return; // the render will try again and report it
    }
    const prepared: PreparedWorker = { worker, failed: false };
    worker.onerror = (event) => {
      event.preventDefault();
      prepared.failed = true;
    };
    this.prepared = prepared;
  }

  /** Ends the worker started by prepare() when no render is coming for it. */
  discardPrepared(): void {
    this.prepared?.worker.terminate();
    this.prepared = null;
  }

  /** The prepared worker if it is still sound; a failed one is ended and a new one started. */
  private takePrepared(): RenderWorkerLike | null {
    const prepared = this.prepared;
    this.prepared = null;
    if (prepared === null) return null;
    prepared.worker.onerror = null;
    if (!prepared.failed) return prepared.worker;
    prepared.worker.terminate();
    return null;
  }

  /** Stops the pending render, if any. Safe at any time; a second call does nothing. */
  cancel(): void {
    this.worker?.terminate();
    this.worker = null;
    const reject = this.reject;
    this.reject = null;
    reject?.(new Error(RENDER_CANCELLED));
  }

  private finish(worker: RenderWorkerLike): void {
    worker.terminate();
    if (this.worker === worker) {
      this.worker = null;
      this.reject = null;
    }
  }
}
