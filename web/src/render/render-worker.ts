// The render worker: converts exactly one document and answers once. The page terminates it
// afterwards (or earlier, to cancel), so it keeps no state, except as the editor's draft
// worker: there it lives as long as the editor and keeps the last draft (see DraftConversion).
// Asked for a document by name, it
// reads it from the host first: a large document's text is then received and decoded here
// rather than on the page's thread, and one read again whose revision did not change is not
// converted at all.
import { createNativeBridge, TRANSPORT_FAILED } from '../bridge/native-bridge';
import { parseMarkdown } from './convert';
import { renderFailureText, type RenderDocument, type RenderPart, type RenderReply, type RenderRequest } from './messages';
import { DraftConversion, DraftPartKeys } from './draft-conversion';
import { convertInParts } from './progressive';

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(reply: RenderReply | RenderPart | RenderDocument): void;
}
const scope = self as unknown as WorkerScope;

/** How long a draft's conversion goes on before it looks for a newer draft. */
const DRAFT_SLICE_MS = 10;
const draft = new DraftConversion();
let latestDraft = 0;
const draftKeys = new DraftPartKeys();

async function convertDraft(id: number, content: unknown, shown: readonly number[]): Promise<void> {
  latestDraft = id;
  const onPage = draftKeys.shown(shown);
  let since = performance.now();
  const stillLatest = async (): Promise<boolean> => {
    if (performance.now() - since < DRAFT_SLICE_MS) return true;
    await new Promise((resolve) => setTimeout(resolve, 0));
    since = performance.now();
    return latestDraft === id;
  };
  try {
    if (typeof content !== 'string') throw new TypeError('content is not text');
    await draft.convert(content, ({ index, html, from }) => {
      const same = onPage(html);
      if (same !== undefined) {
        scope.postMessage({ id, index, part: '', from, key: same, same: true });
        return;
      }
      const key = draftKeys.add(html);
      scope.postMessage({ id, index, part: html, from, key });
    }, stillLatest);
    if (latestDraft === id) scope.postMessage({ id, html: '' });
  } catch (error) {
    scope.postMessage({ id, error: renderFailureText(error) });
  }
}

scope.onmessage = async (event) => {
  const request = event.data as Partial<RenderRequest> | null;
  const id = request?.id as number;
  if (request?.draft === true) {
    await convertDraft(id, request.content, Array.isArray(request.shown) ? request.shown : []);
    return;
  }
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
