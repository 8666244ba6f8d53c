// The render worker: converts exactly one document and answers once. The page terminates it
// afterwards (or earlier, to cancel), so it keeps no state.
import { parseMarkdown } from './convert';
import { renderFailureText, type RenderPart, type RenderReply } from './messages';
import { convertInParts } from './progressive';

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(reply: RenderReply | RenderPart): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const request = event.data as { id?: unknown; content?: unknown; inParts?: unknown } | null;
  const id = request?.id as number;
  try {
    const content = request?.content;
    if (typeof content !== 'string') throw new TypeError('content is not text');
    if (request?.inParts === true) {
      convertInParts(content, ({ index, html }) => scope.postMessage({ id, index, part: html }));
      scope.postMessage({ id, html: '' });
    } else {
      scope.postMessage({ id, html: parseMarkdown(content) });
    }
  } catch (error) {
    scope.postMessage({ id, error: renderFailureText(error) });
  }
};
