// Texts and message shapes shared by the render worker and its client. Kept free of the
// conversion libraries so the page's main script can import it.

export const RENDER_FAILED = 'Não foi possível formatar este documento.';
export const RENDER_START_FAILED = 'Não foi possível iniciar a formatação do documento.';
export const RENDER_CANCELLED = 'Renderização cancelada.';

/** Page → worker: the one request a render worker receives in its life. */
export interface RenderRequest {
  id: number;
  content: string;
  /** Send the HTML in parts as they are ready (RenderPart), then an empty reply. */
  inParts?: boolean;
}

/**
 * Worker → page: `html` on success, `error` (always RENDER_FAILED) on failure. The last
 * message of every render; after parts, its `html` is empty.
 */
export interface RenderReply {
  id: number;
  html?: string;
  error?: string;
}

/** Worker → page, before the reply of a render in parts: one part, or a part again. */
export interface RenderPart {
  id: number;
  /** 0, 1, 2… in document order; a part with an index already sent replaces that one. */
  index: number;
  part: string;
}
