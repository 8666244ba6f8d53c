// The moments of every document load as performance marks, read off what the reader sees: the
// loading indicator shown ("loading-shown"), the document's first screen painted
// ("document-painted") and the whole document placed, the reading area no longer busy
// ("document-complete"). When the desktop host runs under --automation it also gets each mark
// as it is made, so that benchmarks outside the page can follow loads after the first one.

export const LOAD_MARKS = ['loading-shown', 'document-painted', 'document-complete'] as const;
export type LoadMark = (typeof LOAD_MARKS)[number];

interface AutomationWindow {
  webkit?: { messageHandlers?: { velinorAutomation?: { postMessage(message: unknown): void } } };
}

/** Writes the mark and hands it to the host's automation hook when there is one. */
export function writeMark(name: LoadMark, view: Window = window): void {
  performance.mark(name);
  const hook = (view as unknown as AutomationWindow).webkit?.messageHandlers?.velinorAutomation;
  try {
    hook?.postMessage({ kind: 'mark', name, at: performance.timeOrigin + performance.now() });
  } catch {
    // Only benchmarks listen; a load never fails for them.
  }
}

/**
 * Follows the loads of the page under `root` (the elements with ids `loading`, `reader-scroll`
 * and `document` may come later). The state is read once per batch of changes, so that the
 * indicator handed from one step of a load to the next within a task is one load, not two.
 * Returns a function that stops following.
 */
export function followLoads(root: HTMLElement, mark: (name: LoadMark) => void = writeMark): () => void {
  const doc = root.ownerDocument;
  const view = doc.defaultView!;
  let loading = false;
  let painted = false;
  const paintThen = (name: LoadMark) => view.requestAnimationFrame(() => view.requestAnimationFrame(() => mark(name)));
  const observer = new MutationObserver((records) => {
    const busy = doc.getElementById('reader-scroll')?.hasAttribute('aria-busy') ?? false;
    const indicator = doc.getElementById('loading');
    if (!loading && busy && indicator !== null && !indicator.hidden) {
      loading = true;
      painted = false;
      mark('loading-shown');
      return;
    }
    if (!loading) return;
    if (!painted && (!busy || records.some((record) => record.type === 'childList' && (record.target as Element).id === 'document'))) {
      painted = true;
      paintThen('document-painted');
    }
    if (!busy) {
      loading = false;
      paintThen('document-complete');
    }
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden', 'aria-busy'] });
  return () => observer.disconnect();
}
