import { describe, expect, it } from 'vitest';
import { createNativeBridge, FetchTransport, TRANSPORT_FAILED } from '../src/bridge/native-bridge';
import type { NativeBridge } from '../src/bridge/types';

interface Sent {
  url: string;
  method: string | undefined;
  body: unknown;
}

/** A host that answers every command with one fixed HTTP answer and records the requests. */
function hostAnswering(status: number, body: BodyInit | null, type = 'application/json') {
  const sent: Sent[] = [];
  const bridge = createNativeBridge(
    new FetchTransport(async (url, init) => {
      sent.push({ url, method: init.method, body: JSON.parse(String(init.body)) });
      return new Response(body, { status, headers: { 'Content-Type': type } });
    }),
  );
  return { bridge, sent };
}

describe('NativeBridge over the host transport', () => {
  it.each<[string, (b: NativeBridge) => Promise<unknown>, string, unknown]>([
    ['chooseWorkspace', (b) => b.chooseWorkspace('folder'), 'choose_workspace', { kind: 'folder' }],
    ['openDroppedPath', (b) => b.openDroppedPath('/tmp/a b.md'), 'open_dropped_path', { path: '/tmp/a b.md' }],
    ['startupWorkspace', (b) => b.startupWorkspace(), 'startup_workspace', {}],
    ['activateWorkspace', (b) => b.activateWorkspace(3), 'activate_workspace', { workspaceId: 3 }],
    ['listDirectory', (b) => b.listDirectory(3, 'guias', 200), 'list_directory', { workspaceId: 3, path: 'guias', offset: 200 }],
    ['readDocument', (b) => b.readDocument(3, 'a.md'), 'read_document', { workspaceId: 3, path: 'a.md' }],
    ['saveDocument', (b) => b.saveDocument(3, 'a.md', 'x', 'ab'), 'save_document', { workspaceId: 3, path: 'a.md', content: 'x', expectedRevision: 'ab' }],
    ['closeWindow', (b) => b.closeWindow(), 'close_window', {}],
    ['readImage', (b) => b.readImage(3, 'i.png'), 'read_image', { workspaceId: 3, path: 'i.png' }],
    ['openExternal', (b) => b.openExternal('https://x.org/'), 'open_external', { url: 'https://x.org/' }],
    ['printDocument', (b) => b.printDocument(), 'print_document', {}],
    ['contextMenuStatus', (b) => b.contextMenuStatus(), 'context_menu_status', {}],
    ['setContextMenuEnabled', (b) => b.setContextMenuEnabled(true), 'set_context_menu_enabled', { enabled: true }],
    ['searchWorkspace', (b) => b.searchWorkspace(3, ' ação ', 50), 'search_workspace', { workspaceId: 3, query: ' ação ', offset: 50 }],
    ['saveDocumentAs', (b) => b.saveDocumentAs(3, 'a.md', 'x'), 'save_document_as', { workspaceId: 3, path: 'a.md', content: 'x' }],
    ['recentFolders', (b) => b.recentFolders(), 'recent_folders', {}],
    ['openRecentFolder', (b) => b.openRecentFolder(2), 'open_recent_folder', { index: 2 }],
    ['forgetRecentFolder', (b) => b.forgetRecentFolder(2), 'forget_recent_folder', { index: 2 }],
    ['reopenLastFolder', (b) => b.reopenLastFolder(), 'reopen_last_folder', {}],
    ['lastPlace', (b) => b.lastPlace(3), 'last_place', { workspaceId: 3 }],
    ['rememberPlace', (b) => b.rememberPlace(3, 'a.md', 120), 'remember_place', { workspaceId: 3, path: 'a.md', place: 120 }],
    ['keepDraft', (b) => b.keepDraft(3, 'a.md', 'ab', 'x'), 'keep_draft', { workspaceId: 3, path: 'a.md', revision: 'ab', content: 'x' }],
    ['recoveredDraft', (b) => b.recoveredDraft(3, 'a.md'), 'recovered_draft', { workspaceId: 3, path: 'a.md' }],
    ['discardDraft', (b) => b.discardDraft(3, 'a.md'), 'discard_draft', { workspaceId: 3, path: 'a.md' }],
  ])('%s posts its camelCase arguments to /ipc/<command>', async (_name, invoke, command, args) => {
    const { bridge, sent } = hostAnswering(200, 'null');
    await invoke(bridge);
    expect(sent).toEqual([{ url: `/ipc/${command}`, method: 'POST', body: args }]);
  });

  it('answers with the parsed JSON result, or the raw bytes for read_image', async () => {
    const page = { entries: [{ name: 'a.md', path: 'a.md', isDirectory: false }], total: 1, nextOffset: null };
    expect(await hostAnswering(200, JSON.stringify(page)).bridge.listDirectory(1, '', 0)).toEqual(page);
    expect(await hostAnswering(200, 'null').bridge.startupWorkspace()).toBeNull();
    // The host may leave the content type out; the body is read the same way.
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    const image = await hostAnswering(200, bytes, '').bridge.readImage(1, 'a.png');
    expect([...new Uint8Array(image)]).toEqual([...bytes]);
  });

  it('rejects with the command text, and with a CommandError for save_document', async () => {
    await expect(hostAnswering(400, '"O arquivo não foi encontrado."').bridge.readDocument(1, 'x.md')).rejects.toBe(
      'O arquivo não foi encontrado.',
    );
    const conflict = { code: 'conflict', message: 'O arquivo mudou no disco.' };
    await expect(hostAnswering(400, JSON.stringify(conflict)).bridge.saveDocument(1, 'a.md', '', '0')).rejects.toEqual(conflict);
    await expect(hostAnswering(404, '"Comando desconhecido: x."').bridge.printDocument()).rejects.toBe('Comando desconhecido: x.');
  });

  it('turns an unreachable host or an unreadable answer into a Portuguese failure', async () => {
    const down = createNativeBridge(
      new FetchTransport(async () => {
        throw new TypeError('Load failed');
      }),
    );
    await expect(down.readDocument(1, 'a.md')).rejects.toBe(TRANSPORT_FAILED);
    await expect(down.saveDocument(1, 'a.md', '', '0')).rejects.toEqual({ code: 'io', message: TRANSPORT_FAILED });
    await expect(hostAnswering(200, '<html>').bridge.readDocument(1, 'a.md')).rejects.toBe(TRANSPORT_FAILED);
    await expect(hostAnswering(500, '').bridge.closeWindow()).rejects.toBe(TRANSPORT_FAILED);
    await expect(hostAnswering(400, '"sem permissão"').bridge.saveDocument(1, 'a.md', '', '0')).rejects.toEqual({
      code: 'io',
      message: 'sem permissão',
    });
  });
});
