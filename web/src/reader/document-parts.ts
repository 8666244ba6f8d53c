// A document shown while it is still being converted: its parts arrive in order, each
// sanitised on its own and placed after the one before, and a part sent again (a reference
// link whose definition came later) takes the place of the first version.
import type { PartListener } from '../render/client';
import { anchorHeadings, DocumentSanitizer, type OutlineEntry, type PreparedDocument } from '../sanitize';
import { PartLayout } from './part-layout';

/**
 * The block each part is placed in: laid out only near the view (see PartLayout), and a few
 * hundred of them rather than tens of thousands of blocks for each layout to walk. Sanitising
 * keeps a fixed list of standard elements, so no document can make one of its own.
 */
export const PART_ELEMENT = 'velinor-part';

/** A document's top-level blocks, in order, the same whether it was shown whole or in parts. */
export function documentBlocks(doc: Element): Element[] {
  const blocks: Element[] = [];
  for (const child of doc.children) {
    if (child.localName === PART_ELEMENT) blocks.push(...child.children);
    else blocks.push(child);
  }
  return blocks;
}

export class DocumentParts {
  private readonly sanitizer = new DocumentSanitizer();
  /** Each part's block on the page, by index. */
  private readonly placed: Element[] = [];
  private replaced = false;
  private readonly layout: PartLayout | null;
  /** The length of each prepared part's HTML. */
  private readonly lengths = new WeakMap<Element, number>();

  /** `scroll` is the view the container scrolls in. */
  constructor(private readonly container: Element, scroll: HTMLElement) {
    this.layout = typeof ResizeObserver === 'function' ? new PartLayout(container, scroll) : null;
  }

  /** Whether nothing has been placed yet: the next part is the document's beginning. */
  get empty(): boolean {
    return this.placed.length === 0;
  }

  /** Sanitises part `html`; its heading slugs continue the numbering of the parts before. */
  prepare(html: string): PreparedDocument {
    const prepared = this.sanitizer.sanitize(html);
    const part = this.container.ownerDocument.createElement(PART_ELEMENT);
    part.append(prepared.fragment);
    this.lengths.set(part, html.length);
    prepared.fragment.append(part);
    return prepared;
  }

  /**
   * Puts a prepared part on the page: the first through `mountFirst` (which replaces what the
   * container held), a new one after the others, one sent again in place of its first version.
   */
  place(index: number, prepared: PreparedDocument, mountFirst: (prepared: PreparedDocument) => void): void {
    const part = prepared.fragment.firstElementChild as HTMLElement;
    const replacing = this.placed[index];
    if (this.placed.length === 0) {
      mountFirst(prepared);
    } else if (replacing === undefined) {
      this.container.append(prepared.fragment);
    } else {
      replacing.replaceWith(prepared.fragment);
      this.replaced = true;
    }
    this.placed[index] = part;
    this.layout?.add(part, this.lengths.get(part) ?? 0, replacing);
  }

  /**
   * Keeps a prepared part off the page until commit(): a newer version of the document on
   * screen is put in place whole, so the reader's place can be kept. A part sent again takes
   * the place of its first version.
   */
  stage(index: number, prepared: PreparedDocument): void {
    if (this.placed[index] !== undefined) this.replaced = true;
    this.placed[index] = prepared.fragment.firstElementChild!;
  }

  /** The blocks of the parts staged so far without a gap from the first. */
  get stagedBlocks(): number {
    let blocks = 0;
    for (let i = 0; i < this.placed.length && this.placed[i] !== undefined; i++) blocks += this.placed[i]!.childElementCount;
    return blocks;
  }

  /**
   * Puts every staged part on the page at once, in place of what the container held; later
   * parts are placed below them as they come.
   */
  commit(): void {
    this.container.replaceChildren(...this.placed.filter((part) => part !== undefined));
    for (const part of this.placed) this.layout?.add(part as HTMLElement, this.lengths.get(part) ?? 0);
  }

  /**
   * After a part was replaced, numbers the headings of the whole document again, as one
   * sanitising pass over it would have, and gives the outline anew; null when none was.
   */
  renumberHeadings(): OutlineEntry[] | null {
    return this.replaced ? anchorHeadings(this.container) : null;
  }
}

/**
 * A render in parts started before anyone shows it (a folder's first document, converted
 * while the folder is being opened): parts that come before follow() wait here.
 */
export class PartStream {
  /** Settles with the first part, or fails as the render did before it. */
  readonly first: Promise<void>;
  /** Settles after the last part, or fails as the render did. */
  readonly done: Promise<void>;
  private readonly early: [number, string][] = [];
  private onPart: PartListener | null = null;

  constructor(render: (onPart: PartListener) => Promise<void>) {
    let arrived!: () => void;
    const first = new Promise<void>((resolve) => {
      arrived = resolve;
    });
    this.done = render((index, html) => {
      if (this.onPart === null) this.early.push([index, html]);
      else this.onPart(index, html);
      arrived();
    });
    this.first = Promise.race([first, this.done]);
    // Whoever follows the stream hears of a failure; until then it is not unhandled.
    this.done.catch(() => undefined);
  }

  /** Hands the parts received so far, then each later one, to `onPart`; settles as `done`. */
  follow(onPart: PartListener): Promise<void> {
    this.onPart = onPart;
    for (const [index, html] of this.early.splice(0)) onPart(index, html);
    return this.done;
  }
}

/**
 * How long one task works on parts before it lets the page paint and answer input. A part's
 * sanitising and its placing are separate steps, so one task is about one step when a step is
 * long (a part's HTML parsed on a loaded machine takes tens of milliseconds).
 */
export const TASK_BUDGET_MS = 10;

/** A part handed on in two steps: made ready off the page, then placed on it. */
export interface PartSteps<T> {
  prepare(index: number, html: string, from?: number): T;
  place(index: number, prepared: T): void;
}

interface WaitingPart<T> {
  index: number;
  html: string;
  from: number | undefined;
  prepared?: { value: T };
}

interface InputScheduling {
  scheduling?: { isInputPending?: () => boolean };
}

/** True when the engine says input is waiting (engines without the question: never). */
function inputPending(): boolean {
  const scheduling = (globalThis.navigator as (Navigator & InputScheduling) | undefined)?.scheduling;
  return scheduling?.isInputPending?.() ?? false;
}

/**
 * Hands parts on in short tasks of their own, about TASK_BUDGET_MS each (ended early when the
 * engine says input is waiting), so that the page paints and answers input between them
 * however many parts have arrived at once. Each task is a timer of its own: in WebKitGTK a
 * message posted to the page's own channel goes through the browser's other processes and
 * waited hundreds of milliseconds while a document loaded, where a timer runs at once.
 */
export class PartQueue<T = void> {
  private readonly waiting: WaitingPart<T>[] = [];
  private readonly steps: PartSteps<T>;
  /** A listener takes each part in one step. */
  private readonly oneStep: boolean;
  private scheduled = false;
  private failure: { error: unknown } | null = null;
  private settle: { resolve: () => void; reject: (error: unknown) => void } | null = null;

  /** `handOn` takes each part in one step (a listener) or in two (see PartSteps). */
  constructor(handOn: PartListener | PartSteps<T>) {
    this.oneStep = typeof handOn === 'function';
    this.steps = typeof handOn === 'function'
      ? { prepare: (index, html, from) => handOn(index, html, from) as T, place: () => undefined }
      : handOn;
  }

  readonly push = (index: number, html: string, from?: number): void => {
    if (this.failure !== null) return;
    this.waiting.push({ index, html, from });
    if (!this.scheduled) {
      this.scheduled = true;
      setTimeout(() => this.run(), 0);
    }
  };

  /** Settles once every part pushed so far has been handed on, or fails as handing one did. */
  drained(): Promise<void> {
    if (this.failure !== null) return Promise.reject(this.failure.error);
    if (!this.scheduled) return Promise.resolve();
    return new Promise((resolve, reject) => {
      this.settle = { resolve, reject };
    });
  }

  private run(): void {
    const start = performance.now();
    try {
      do {
        this.step();
      } while (this.waiting.length > 0 && performance.now() - start < TASK_BUDGET_MS && !inputPending());
    } catch (error) {
      this.failure = { error };
      this.waiting.length = 0;
    }
    if (this.waiting.length > 0) {
      setTimeout(() => this.run(), 0);
      return;
    }
    this.scheduled = false;
    const settle = this.settle;
    this.settle = null;
    if (this.failure !== null) settle?.reject(this.failure.error);
    else settle?.resolve();
  }

  /** Prepares the first waiting part, or places it once it is prepared. */
  private step(): void {
    const part = this.waiting[0]!;
    if (part.prepared === undefined) {
      part.prepared = { value: this.steps.prepare(part.index, part.html, part.from) };
      if (!this.oneStep) return;
    }
    this.waiting.shift();
    this.steps.place(part.index, part.prepared.value);
  }
}
