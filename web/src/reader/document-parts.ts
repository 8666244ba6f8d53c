// A document shown while it is still being converted: its parts arrive in order, each
// sanitised on its own and placed after the one before, and a part sent again (a reference
// link whose definition came later) takes the place of the first version.
import { anchorHeadings, DocumentSanitizer, type OutlineEntry, type PreparedDocument } from '../sanitize';

export class DocumentParts {
  private readonly sanitizer = new DocumentSanitizer();
  /** The top-level nodes of each part on the page, by index. */
  private readonly placed: ChildNode[][] = [];
  private replaced = false;

  constructor(private readonly container: Element) {}

  /** Whether nothing has been placed yet: the next part is the document's beginning. */
  get empty(): boolean {
    return this.placed.length === 0;
  }

  /** Sanitises part `html`; its heading slugs continue the numbering of the parts before. */
  prepare(html: string): PreparedDocument {
    return this.sanitizer.sanitize(html);
  }

  /**
   * Puts a prepared part on the page: the first through `mountFirst` (which replaces what the
   * container held), a new one after the others, one sent again in place of its first version.
   */
  place(index: number, prepared: PreparedDocument, mountFirst: (prepared: PreparedDocument) => void): void {
    const nodes = [...prepared.fragment.childNodes];
    if (this.placed.length === 0) {
      mountFirst(prepared);
    } else if (index >= this.placed.length) {
      this.container.append(prepared.fragment);
    } else {
      const next = this.placed.slice(index + 1).find((part) => part.length > 0)?.[0] ?? null;
      for (const node of this.placed[index]!) node.remove();
      this.container.insertBefore(prepared.fragment, next);
      this.replaced = true;
    }
    this.placed[index] = nodes;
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
  private onPart: ((index: number, html: string) => void) | null = null;

  constructor(render: (onPart: (index: number, html: string) => void) => Promise<void>) {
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
  follow(onPart: (index: number, html: string) => void): Promise<void> {
    this.onPart = onPart;
    for (const [index, html] of this.early.splice(0)) onPart(index, html);
    return this.done;
  }
}
