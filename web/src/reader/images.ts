// Images of a rendered document: the sanitiser holds every image back, and these loaders
// resolve each source inside the workspace, read it through the bridge and show it from an
// object URL. Shared by the reading view, the editor's preview and the print view.
import { IMAGE_INVALID_ADDRESS, resolveLink } from '../links';
import { createElementBeside } from '../dom';
import type { PendingImage } from '../sanitize';

export const IMAGE_UNSUPPORTED = 'Formato de imagem não suportado.';
export const IMAGE_UNAVAILABLE = 'Imagem indisponível';

/** The nine image types the native side reads, by lower-case extension. */
export const IMAGE_MIME_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  avif: 'image/avif',
};

/** The MIME type for the extension of `path`, letter case ignored; undefined when unknown. */
export function imageMimeType(path: string): string | undefined {
  const extension = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return Object.hasOwn(IMAGE_MIME_TYPES, extension) ? IMAGE_MIME_TYPES[extension] : undefined;
}

/** Replaces `image` in place by the "Imagem indisponível" note, its source as tooltip. */
export function showImageFallback(image: HTMLImageElement, source: string): void {
  const fallback = createElementBeside(image, 'span');
  fallback.className = 'image-fallback';
  fallback.textContent = image.alt === '' ? IMAGE_UNAVAILABLE : `${IMAGE_UNAVAILABLE}: ${image.alt}`;
  fallback.title = source;
  image.replaceWith(fallback);
}

export interface ImageLoad {
  images: readonly PendingImage[];
  /** The document's workspace-relative path; sources are resolved against it. */
  documentPath: string;
  workspaceId: number;
  readImage(workspaceId: number, path: string): Promise<ArrayBuffer>;
  /** False once the document has left the screen: loaders stop and change nothing. */
  isCurrent(): boolean;
  /** Takes ownership of an object URL made for the document (revoked when it leaves). */
  keepUrl(url: string): void;
}

export const MAX_PARALLEL_IMAGE_READS = 4;

/**
 * Loads the images with at most four reads at a time, in document order. An image that
 * cannot be resolved, read, typed or decoded turns into its fallback. Never rejects.
 */
export async function hydrateImages(load: ImageLoad): Promise<void> {
  let cursor = 0;
  const loader = async (): Promise<void> => {
    while (cursor < load.images.length && load.isCurrent()) {
      const image = load.images[cursor++]!;
      image.element.addEventListener(
        'error',
        () => {
          if (load.isCurrent()) showImageFallback(image.element, image.source);
        },
        { once: true },
      );
      try {
        if (!(await loadOne(image, load))) return;
      } catch {
        if (load.isCurrent()) image.element.dispatchEvent(new Event('error'));
      }
    }
  };
  const count = Math.min(MAX_PARALLEL_IMAGE_READS, load.images.length);
  await Promise.all(Array.from({ length: count }, loader));
}

/** Sets the image's address; false when the document left the screen meanwhile. */
async function loadOne(image: PendingImage, load: ImageLoad): Promise<boolean> {
  const target = resolveLink(image.source, load.documentPath);
  if (target.kind === 'external') {
    image.element.src = target.url;
    return true;
  }
  if (target.kind === 'anchor') throw new Error(IMAGE_INVALID_ADDRESS);
  const bytes = await load.readImage(load.workspaceId, target.path);
  if (!load.isCurrent()) return false;
  const type = imageMimeType(target.path);
  if (type === undefined) throw new Error(IMAGE_UNSUPPORTED);
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  load.keepUrl(url);
  image.element.src = url;
  return true;
}
