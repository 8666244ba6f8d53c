// The render worker: converts exactly one document and answers once. The page terminates it
// afterwards (or earlier, to cancel), so it keeps no state. Asked for a document by name, it
// reads it from the host first: a large document's text is then received and decoded here
// rather than on the page's thread, and one read again whose revision did not change is not
// converted at all.
import { createNativeBridge, TRANSPORT_FAILED } from '../bridge/native-bridge';
import { parseMarkdown } from './convert';
import { renderFailureText, type RenderDocument, type RenderPart, type RenderReply, type RenderRequest } from './messages';
import { convertInParts } from './progressive';

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(reply: RenderReply | RenderPart | RenderDocument): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = async (event) => {
  const request = event.data as Partial<RenderRequest> | null;
  const id = request?.id as number;
  let content = request?.content;
  if (request?.read !== undefined) {
    try {
      const { workspaceId, path, unlessRevision } = request.read;
      const document = await createNativeBridge().readDocument(workspaceId, path);
      // Compared before anything is converted or sent: our own save, or a touch, costs a read.
      if (document.revision === unlessRevision) {
        scope.postMessage({ id, html: '', unchanged: true });
        return;
      }
      scope.postMessage({ id, document });
      content = document.content;
    } catch (reason) {
      scope.postMessage({ id, error: typeof reason === 'string' ? reason : TRANSPORT_FAILED });
      return;
    }
  }
  try {
    if (typeof content !== 'string') throw new TypeError('content is not text');
    if (request?.inParts === true) {
      convertInParts(content, ({ index, html, from }) => scope.postMessage({ id, index, part: html, from }));
      scope.postMessage({ id, html: '' });
    } else {
      scope.postMessage({ id, html: parseMarkdown(content) });
    }
  } catch (error) {
    scope.postMessage({ id, error: renderFailureText(error) });
  }
};
