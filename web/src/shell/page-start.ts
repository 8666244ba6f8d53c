// The page start: choose the bridge (the desktop host's, or the demo's in an ordinary
// browser), build ReaderApp, subscribe to the host's events in order, then open the
// startup workspace.
import { createNativeBridge } from '../bridge/native-bridge';
import type { NativeBridge } from '../bridge/types';
import { DocumentEditor } from '../editor/document-editor';
import { FindBar } from '../find/find-bar';
import type { VelinorHost } from '../platform';
import { Printer } from '../print/printer';
import { PrintView } from '../print/print-view';
import { createRenderWorker, RenderWorkerClient } from '../render/client';
import { DraftRenderClient } from '../render/draft-client';
import { WorkspaceSearch } from '../search/workspace-search';
import { settingsComponents } from '../settings/settings-components';
import { ReaderApp } from './reader-app';

/** Set on the window's root while the page starts; it shows nothing meanwhile. */
export const STARTING = 'starting';
/** The longest the window stays empty while the start-up answer is awaited. */
export const REVEAL_AFTER_MS = 300;

export async function startPage(app: HTMLElement, host: VelinorHost | undefined = window.velinorHost): Promise<ReaderApp> {
  let bridge: NativeBridge;
  if (host !== undefined) {
    bridge = createNativeBridge();
  } else {
    bridge = (await import('../bridge/demo-bridge')).previewBridge;
  }
  // The window stays empty until the start-up document is with the renderer (or a moment has
  // passed): its first layout, which waits on the system's fonts, then runs while the
  // document is converted instead of holding up the start-up answer.
  app.classList.add(STARTING);
  const reveal = () => {
    clearTimeout(fallback);
    app.classList.remove(STARTING);
  };
  const fallback = setTimeout(reveal, REVEAL_AFTER_MS);
  // The reading view's worker starts first: its converter loads and compiles on its own
  // thread while the window is built and the start-up folder is asked for.
  // In the desktop host it also reads the documents it converts.
  const renderer = new RenderWorkerClient(createRenderWorker, host !== undefined);
  renderer.prepare();
  const reader = new ReaderApp({
    bridge,
    app,
    renderer,
    components: (shell) => ({
      ...settingsComponents(shell, app),
      editor: new DocumentEditor({ bridge, callbacks: shell.editorCallbacks(), renderer: new DraftRenderClient() }),
      find: new FindBar(shell),
      printer: new Printer(shell, new PrintView({ bridge })),
      search: new WorkspaceSearch({
        bridge,
        onOpen: (path, query, matchIndex) => void shell.openSearchResult(path, query, matchIndex).catch((error: unknown) => shell.notify(error)),
      }),
    }),
  });
  if (host !== undefined) {
    // The desktop host subscribes at once; awaiting its plain answer would still hand the
    // thread to the first layout of the window before the start-up request goes out.
    const subscribed = [
      host.on('close-requested', () => void reader.requestClose()),
      host.on('paths-dropped', (paths) => void reader.drop(Array.isArray(paths) ? paths.filter((p) => typeof p === 'string') : [])),
      host.on('drag-enter', () => reader.setDropVisible(true)),
      host.on('drag-leave', () => reader.setDropVisible(false)),
      host.on('drag-drop', () => reader.setDropVisible(false)),
      host.on('workspace-changed', (change) => void reader.diskChanged(change)),
      host.on('edit-history', (command) => reader.stepEditHistory(command)),
    ].filter((result) => result instanceof Promise);
    if (subscribed.length > 0) await Promise.all(subscribed);
  } else {
    // A file dropped on an ordinary browser tab would replace the page.
    for (const type of ['dragover', 'drop']) document.addEventListener(type, (event) => event.preventDefault());
  }
  await reader.start(reveal);
  return reader;
}
