// Texts and message shapes shared by the render worker and its client. Kept free of the
// conversion libraries so the page's main script can import it.

export const RENDER_FAILED = 'Não foi possível formatar este documento.';
export const RENDER_START_FAILED = 'Não foi possível iniciar a formatação do documento.';
export const RENDER_CANCELLED = 'Renderização cancelada.';

/** Page → worker: the one request a render worker receives in its life. */
export interface RenderRequest {
  id: number;
  content: string;
}

/** Worker → page: `html` on success, `error` (always RENDER_FAILED) on failure. */
export interface RenderReply {
  id: number;
  html?: string;
  error?: string;
}
