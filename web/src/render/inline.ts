// The conversion module loaded into the page itself. Only the print view uses it, after its
// worker failed to answer in time; the module is fetched on the first call and reused.
export type Converter = typeof import('./convert');

let loading: Promise<Converter> | null = null;

export function loadConverter(): Promise<Converter> {
  loading ??= import('./convert').catch((error: unknown) => {
    loading = null; // a failed fetch may succeed later
    throw error;
  });
  return loading;
}

/** How long the print view waits for its worker before converting on the page's thread. */
export const INLINE_FALLBACK_MS = 5000;

const TIMED_OUT = Symbol('timed out');

interface CancellableRenderer {
  render(content: string): Promise<string>;
  cancel(): void;
}

/**
 * The print view's conversion: the worker's answer when it comes within `timeoutMs`;
 * otherwise the client is cancelled and the document is converted on the page's thread.
 * A worker failure before the timer is passed on unchanged.
 */
export async function renderOrConvertInPage(
  client: CancellableRenderer,
  content: string,
  timeoutMs = INLINE_FALLBACK_MS,
): Promise<string> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), timeoutMs);
  });
  const rendering = client.render(content);
  rendering.catch(() => {}); // after a timeout its cancellation is expected, not a failure
  try {
    const winner = await Promise.race([rendering, timedOut]);
    if (winner !== TIMED_OUT) return winner;
  } finally {
    clearTimeout(timer);
  }
  client.cancel();
  const { parseMarkdown } = await loadConverter();
  return parseMarkdown(content);
}

