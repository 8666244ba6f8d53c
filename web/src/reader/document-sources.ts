// Where a document to show comes from, decided in one place: read and converted by the render
// worker itself (the text then never crosses the page's thread before its parts), a record
// converted in parts or whole, or a record already prepared. Reading the document on screen
// again goes the same way, with the revision compared before anything is converted.
import type { DocumentPayload } from '../bridge/types';
import type { Renderer } from '../render/client';
import { sanitizeDocument, type PreparedDocument } from '../sanitize';
import type { PartStream } from './document-parts';
import type { HistoryChange } from './history';
import type { PartSource, ShownDocument } from './reading-view';

/**
 * The shell's document load: reads `path` (unless `payload` is given), converts it (unless
 * `prepared` or `parts` is given) and shows it; true when it was shown.
 */
export type LoadDocument = (
  path: string,
  anchor?: string,
  pushHistory?: HistoryChange,
  payload?: DocumentPayload,
  restoreReadView?: boolean,
  prepared?: PreparedDocument,
  parts?: PartStream,
) => Promise<boolean>;

/**
 * What reading the document on screen again found: it was removed (or cannot be read), it is
 * unchanged, it changed (and was acted on), or the user's own flow overtook the read.
 */
export type Reread = 'removed' | 'unchanged' | 'changed' | 'overtaken';

/** What a document load was handed instead of reading or converting. */
export interface GivenDocument {
  /** The record to show instead of reading one. */
  readonly payload?: DocumentPayload | undefined;
  /** The conversion to show instead of converting. */
  readonly prepared?: PreparedDocument | undefined;
  /** A conversion in parts already under way for `payload`. */
  readonly parts?: PartStream | undefined;
  /** Converted whole: a remembered scroll position is only right in the whole layout. */
  readonly whole?: boolean;
}

export class DocumentSources {
  constructor(
    private readonly renderer: Renderer,
    /** The page's own read, for a renderer that cannot read documents. */
    private readonly readDocument: (workspaceId: number, path: string) => Promise<DocumentPayload>,
  ) {}

  /** Whether the renderer reads the documents it converts. */
  get rendererReads(): boolean {
    return this.renderer.readInParts !== undefined;
  }

  /** Stops the conversion in flight, if any. */
  cancel(): void {
    this.renderer.cancel();
  }

  /**
   * The document at `path` as it is to be shown; null when `isCurrent` stopped holding on the
   * way. Rejects as the read or the conversion failed.
   */
  async load(workspaceId: number, path: string, given: GivenDocument, isCurrent: () => boolean): Promise<ShownDocument | null> {
    const renderer = this.renderer;
    const inParts = given.prepared === undefined && given.whole !== true;
    if (given.payload === undefined && given.parts === undefined && inParts && renderer.readInParts !== undefined) {
      // Read where it is converted: a large text is then received and decoded off this thread.
      const read: PartSource = (onDocument, onPart) => renderer.readInParts!(workspaceId, path, onDocument, onPart);
      return { kind: 'parts', source: read };
    }
    const record = given.payload ?? (await this.readDocument(workspaceId, path));
    if (!isCurrent()) return null;
    const parts = given.parts;
    if (parts !== undefined || (inParts && renderer.renderInParts !== undefined)) {
      const render: PartSource = (onDocument, onPart) => {
        onDocument(record);
        return parts?.follow(onPart) ?? renderer.renderInParts!(record.content, onPart);
      };
      return { kind: 'parts', source: render };
    }
    if (given.prepared !== undefined) return { kind: 'prepared', record, prepared: given.prepared };
    return this.whole(record, isCurrent);
  }

  /** `record` converted whole and prepared; null when `isCurrent` stopped holding meanwhile. */
  async whole(record: DocumentPayload, isCurrent: () => boolean): Promise<ShownDocument | null> {
    const html = await this.renderer.render(record.content);
    return isCurrent() ? { kind: 'prepared', record, prepared: sanitizeDocument(html) } : null;
  }

  /**
   * Reads the document `known` again through the render worker, which compares the revisions
   * before converting anything. A changed version is handed to `accept` as soon as it is read:
   * when it takes it, it is converted in parts and given to `show`; otherwise the conversion is
   * stopped. A failed conversion of an accepted version goes to `notify` while `isCurrent`.
   */
  async reread(
    workspaceId: number,
    known: DocumentPayload,
    accept: (record: DocumentPayload) => boolean,
    show: (document: ShownDocument) => Promise<boolean>,
    isCurrent: () => boolean,
    notify: (error: unknown) => void,
  ): Promise<Reread> {
    const renderer = this.renderer;
    let record: DocumentPayload | null = null;
    let accepted = false;
    const source: PartSource = (onDocument, onPart) =>
      renderer.readInParts!(
        workspaceId,
        known.path,
        (read) => {
          record = read;
          accepted = accept(read);
          if (accepted) onDocument(read);
          else renderer.cancel();
        },
        onPart,
        known.revision,
      );
    try {
      await show({ kind: 'parts', source });
      return record === null ? 'unchanged' : 'changed';
    } catch (error) {
      if (record === null) return isCurrent() ? 'removed' : 'overtaken';
      if (accepted && isCurrent()) notify(error);
      return 'changed';
    }
  }
}
