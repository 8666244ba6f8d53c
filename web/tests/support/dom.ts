// What jsdom lacks and the page uses: modal dialogs, scrolling into view, object URLs, and the
// boxes of text ranges the editor's field measures (all empty: jsdom lays nothing out).
import { vi } from 'vitest';

export function installDomGaps(): { objectUrls: Map<string, Blob>; scrolled: Element[] } {
  const objectUrls = new Map<string, Blob>();
  const scrolled: Element[] = [];
  let next = 0;
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    this.removeAttribute('open');
  };
  Element.prototype.scrollIntoView = function scrollIntoView(this: Element) {
    scrolled.push(this);
  };
  Element.prototype.scrollTo = function scrollTo(this: Element, options?: ScrollToOptions | number, y?: number) {
    const top = typeof options === 'number' ? y : options?.top;
    if (top !== undefined) this.scrollTop = top;
  } as Element['scrollTo'];
  const empty = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect = empty;
  Range.prototype.getClientRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:velinor/${++next}`;
    objectUrls.set(url, blob);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => {
    objectUrls.delete(url);
  });
  return { objectUrls, scrolled };
}
