// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostListener, VelinorHost } from '../src/platform';
import { previewBridge } from '../src/bridge/demo-bridge';
import { REVEAL_AFTER_MS, STARTING, startPage } from '../src/shell/page-start';
import { installDomGaps } from './support/dom';
import { settle } from './support/fake-bridge';

/** A host like the desktop one: listeners by event name, events delivered through emit. */
function fakeHost() {
  const listeners = new Map<string, HostListener[]>();
  const registered: string[] = [];
  const host: VelinorHost = {
    platform: 'linux',
    on(name, listener) {
      registered.push(name);
      listeners.set(name, [...(listeners.get(name) ?? []), listener]);
    },
    emit(name, payload) {
      for (const listener of listeners.get(name) ?? []) listener(payload);
    },
  };
  return { host, registered };
}

function page(): HTMLElement {
  installDomGaps();
  document.body.innerHTML = '<div id="app"></div>';
  return document.getElementById('app')!;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('page start', () => {
  it('inside the host: commands go to /ipc, the events are subscribed in order and drive the shell', async () => {
    const posted: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      posted.push(url);
      return new Response(url.endsWith('open_dropped_path') ? '"Caminho não encontrado."' : 'null', {
        status: url.endsWith('open_dropped_path') ? 400 : 200,
      });
    });
    const { host, registered } = fakeHost();
    const starting = startPage(page(), host);
    // Subscribed, in order, and the start-up request sent before the page yields its thread.
    expect(registered).toEqual(['close-requested', 'paths-dropped', 'drag-enter', 'drag-leave', 'drag-drop', 'workspace-changed', 'edit-history']);
    expect(posted).toEqual(['/ipc/startup_workspace']);
    const reader = await starting;

    host.emit!('drag-enter');
    expect(reader.ui['drop-overlay'].hidden).toBe(false);
    host.emit!('drag-leave');
    expect(reader.ui['drop-overlay'].hidden).toBe(true);
    host.emit!('drag-enter');
    host.emit!('drag-drop');
    expect(reader.ui['drop-overlay'].hidden).toBe(true);
    host.emit!('paths-dropped', ['/tmp/sumiu.md']);
    await settle();
    expect(posted.at(-1)).toBe('/ipc/open_dropped_path');
    expect(reader.ui['toast-text'].textContent).toBe('Caminho não encontrado.');
    host.emit!('close-requested');
    await settle();
    expect(posted.at(-1)).toBe('/ipc/close_window');
  });

  it('shows the window once the start-up answer is acted on, or after a moment without one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let answer: (body: string) => void = () => {};
    vi.stubGlobal('fetch', (url: string) => new Promise<Response>((resolve) => {
      answer = (body) => resolve(new Response(body, { status: url.endsWith('startup_workspace') ? 200 : 400 }));
    }));
    const root = page();
    const starting = startPage(root, fakeHost().host);
    expect(root.classList.contains(STARTING)).toBe(true);
    answer('null');
    // Started without a path: the folder opened last is asked for next.
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    answer('null');
    await starting;
    expect(root.classList.contains(STARTING)).toBe(false);

    const slow = page();
    void startPage(slow, fakeHost().host);
    vi.advanceTimersByTime(REVEAL_AFTER_MS - 1);
    expect(slow.classList.contains(STARTING)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(slow.classList.contains(STARTING)).toBe(false);
    answer('"Não foi possível abrir a pasta."');
  });

  it('starts the reading view\'s worker before the window is built and the start-up folder asked for', async () => {
    const seen: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      seen.push(url);
      return new Response('null');
    });
    const terminated: string[] = [];
    vi.stubGlobal('Worker', class {
      onmessage = null;
      onerror = null;
      constructor(_url: URL, options: { name?: string }) {
        // Nothing of the window exists yet when the worker is asked for.
        seen.push(`worker ${options.name} ${document.getElementById('reader-scroll') === null ? 'before' : 'after'} the window`);
      }
      postMessage() {}
      terminate() { terminated.push('render'); }
    });
    await startPage(page(), fakeHost().host);
    expect(seen).toEqual(['worker render before the window', '/ipc/startup_workspace', '/ipc/reopen_last_folder', '/ipc/recent_folders']);
    // Started without a folder: no document follows, so the worker is ended.
    expect(terminated).toEqual(['render']);
  });

  it('in an ordinary browser: the demo bridge, and drops never replace the page', async () => {
    const reader = await startPage(page(), undefined);
    expect(reader.bridge).toBe(previewBridge);
    expect(reader.ui.welcome.hidden).toBe(false); // no ?demo: the welcome screen
    const drop = new Event('drop', { cancelable: true, bubbles: true });
    document.body.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
  });
});
