// The render worker: converts exactly one document and answers once. The page terminates it
// afterwards (or earlier, to cancel), so it keeps no state.
import { parseMarkdown } from './convert';
import { renderFailureText, type RenderReply } from './messages';

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(reply: RenderReply): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const request = event.data as { id?: unknown; content?: unknown } | null;
  const id = request?.id as number;
  try {
    const content = request?.content;
    if (typeof content !== 'string') throw new TypeError('content is not text');
    scope.postMessage({ id, html: parseMarkdown(content) });
  } catch (error) {
    scope.postMessage({ id, error: renderFailureText(error) });
  }
};
