// resolveLink: what an address written in a document means — a web page, a place in the
// same document, or a file inside the open folder. Everything else is refused with a message.

export type LinkTarget =
  | { kind: 'external'; url: string }
  | { kind: 'anchor'; anchor: string }
  | { kind: 'local'; path: string; anchor: string };

export const LINK_INVALID_ADDRESS = 'Endereço inválido.';
export const LINK_CREDENTIALS = 'Links com credenciais não são permitidos.';
export const LINK_UNSUPPORTED = 'Este tipo de endereço não é suportado.';
export const LINK_INVALID_PATH = 'Caminho inválido.';
export const LINK_OUTSIDE_ROOT =
  'O arquivo está fora da pasta aberta. Abra uma pasta que contenha os dois documentos.';
/** Image sources only: an address that names a place in the document, not a file. */
export const IMAGE_INVALID_ADDRESS = 'Endereço de imagem inválido.';

const CONTROL = /[\u0000-\u001f\u007f]/;
const WEB = /^https?:\/\//i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const DRIVE = /^[a-z]:/i;

/**
 * Classifies `address` as found in the document at `documentPath` (workspace-relative).
 * Throws an Error with one of the LINK_* texts; a malformed URL or percent escape throws the
 * parser's or decoder's own error.
 */
export function resolveLink(address: string, documentPath: string): LinkTarget {
  const text = address.trim();
  if (text === '' || CONTROL.test(text)) throw new Error(LINK_INVALID_ADDRESS);

  if (WEB.test(text)) {
    const url = new URL(text);
    if (url.username !== '' || url.password !== '') throw new Error(LINK_CREDENTIALS);
    return { kind: 'external', url: url.href };
  }
  if (SCHEME.test(text) || text.startsWith('//') || text.startsWith('\\\\')) {
    throw new Error(LINK_UNSUPPORTED);
  }

  const hash = text.indexOf('#');
  const anchor = hash < 0 ? '' : decodeURIComponent(text.slice(hash + 1));
  const beforeHash = hash < 0 ? text : text.slice(0, hash);
  const query = beforeHash.indexOf('?');
  const rawPath = query < 0 ? beforeHash : beforeHash.slice(0, query);
  if (rawPath === '') return { kind: 'anchor', anchor };

  const path = decodeURIComponent(rawPath).replace(/\\/g, '/');
  if (CONTROL.test(path) || DRIVE.test(path) || path.startsWith('//')) {
    throw new Error(LINK_INVALID_PATH);
  }

  const segments = path.startsWith('/') ? [] : documentPath.replace(/\\/g, '/').split('/').slice(0, -1);
  for (const segment of path.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (segments.length === 0) throw new Error(LINK_OUTSIDE_ROOT);
      segments.pop();
    } else if (segment.includes(':')) {
      throw new Error(LINK_INVALID_PATH);
    } else {
      segments.push(segment);
    }
  }
  return { kind: 'local', path: segments.join('/'), anchor };
}
