// Texts and message shapes shared by the render worker and its client. Kept free of the
// conversion libraries so the page's main script can import it.
import type { DocumentPayload } from '../bridge/types';

export const RENDER_FAILED = 'Não foi possível formatar este documento.';
export const RENDER_START_FAILED = 'Não foi possível iniciar a formatação do documento.';
export const RENDER_CANCELLED = 'Renderização cancelada.';
export const RENDER_TOO_DEEP =
  'Este documento tem níveis de aninhamento demais para ser exibido (mais de 512).';

/** Thrown by the conversion for a document nested deeper than the engine can show. */
export class TooDeeplyNestedError extends Error {
  constructor() {
    super(RENDER_TOO_DEEP);
    this.name = 'TooDeeplyNestedError';
  }
}

/**
 * The text shown for a conversion that threw: the nesting message for a document refused as
 * too deep and for one that exhausted the stack (nesting is what recurses), the general one
 * otherwise.
 */
export function renderFailureText(error: unknown): string {
  if (error instanceof TooDeeplyNestedError) return RENDER_TOO_DEEP;
  if (error instanceof RangeError && /call stack/i.test(error.message)) return RENDER_TOO_DEEP;
  return RENDER_FAILED;
}

/**
 * Page → worker: the one request a render worker receives in its life (a draft worker receives
 * one per version of the draft). It carries the text,
 * or (`read`) names the document the worker reads from the host itself, in parts only. With
 * `unlessRevision`, a document read with that very revision is not converted (nor sent): the
 * reply says `unchanged`.
 */
export interface RenderRequest {
  id: number;
  content?: string;
  read?: { workspaceId: number; path: string; unlessRevision?: string };
  /** Send the HTML in parts as they are ready (RenderPart), then an empty reply. */
  inParts?: boolean;
  /**
   * `content` is the next version of the editor's draft: the worker keeps it and converts only
   * what changed since the one before (see DraftConversion), sending every part as inParts
   * does. A newer draft request stops an older one between parts; the older gets no reply.
   */
  draft?: boolean;
  /**
   * With `draft`: the parts the page shows, by the keys the worker gave them. A part whose HTML
   * is that of a part shown is sent by its key alone (RenderPart `same`).
   */
  shown?: number[];
}

/**
 * Worker → page: `html` on success, `error` (a renderFailureText, or the host's reason the
 * document could not be read) on failure. The last message of every render; after parts, its
 * `html` is empty.
 */
export interface RenderReply {
  id: number;
  html?: string;
  error?: string;
  /** The document read still has the revision the request named: nothing was converted. */
  unchanged?: true;
}

/** Worker → page, first of all for a request that named a document: the document as read. */
export interface RenderDocument {
  id: number;
  document: DocumentPayload;
}

/** Worker → page, before the reply of a render in parts: one part, or a part again. */
export interface RenderPart {
  id: number;
  /** 0, 1, 2… in document order; a part with an index already sent replaces that one. */
  index: number;
  part: string;
  /** Where the part's text starts in the converted text. */
  from?: number;
  /** A draft's part: its key, for the page to name it in a later request (see `shown`). */
  key?: number;
  /** The part is the page's shown part `key`, unchanged; `part` is empty. */
  same?: true;
}
