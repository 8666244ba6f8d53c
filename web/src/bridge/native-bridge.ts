// NativeBridge over the desktop host's transport: each operation is one POST to
// /ipc/<command> on the page's own origin with the camelCase arguments as JSON. The host
// answers 200 with the JSON result (raw bytes for read_image), 400 with the rejection value
// (a text; a CommandError for save_document) and 404 with a text for an unknown command.
import { COMMAND_NAMES, type CommandError, type NativeBridge } from './types';

/** What the page sends to the host and how it reads the answer; tests hand in their own. */
export interface CommandTransport {
  /** Resolves with the parsed result, or the bytes when `bytes` is set; rejects with the rejection value. */
  call(command: string, args: Record<string, unknown>, bytes?: boolean): Promise<unknown>;
}

/** Shown when the host could not be reached or answered something unreadable. */
export const TRANSPORT_FAILED = 'Não foi possível concluir a operação.';

type Fetch = (input: string, init: RequestInit) => Promise<Response>;

export class FetchTransport implements CommandTransport {
  constructor(private readonly fetchImpl: Fetch = (input, init) => fetch(input, init)) {}

  async call(command: string, args: Record<string, unknown>, bytes = false): Promise<unknown> {
    let response: Response;
    try {
      response = await this.fetchImpl(`/ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
    } catch {
      throw TRANSPORT_FAILED;
    }
    if (response.ok) {
      if (bytes) return response.arrayBuffer();
      return parseJson(await response.text());
    }
    // 400 carries the command's own rejection value; 404 and anything else a text at most.
    const value = parseJson(await response.text().catch(() => ''));
    throw value === null ? TRANSPORT_FAILED : value;
  }
}

function parseJson(text: string): unknown {
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw TRANSPORT_FAILED;
  }
}

/** save_document and save_document_as always reject with a CommandError, even when the transport itself failed. */
function asCommandError(reason: unknown): CommandError {
  if (typeof reason === 'object' && reason !== null && typeof (reason as CommandError).message === 'string') {
    return reason as CommandError;
  }
  return { code: 'io', message: typeof reason === 'string' ? reason : TRANSPORT_FAILED };
}

export function createNativeBridge(transport: CommandTransport = new FetchTransport()): NativeBridge {
  const call = <T>(name: keyof NativeBridge, args: Record<string, unknown> = {}) =>
    transport.call(COMMAND_NAMES[name], args) as Promise<T>;
  return {
    contextMenuStatus: () => call('contextMenuStatus'),
    setContextMenuEnabled: (enabled) => call('setContextMenuEnabled', { enabled }),
    chooseWorkspace: (kind) => call('chooseWorkspace', { kind }),
    openDroppedPath: (path) => call('openDroppedPath', { path }),
    startupWorkspace: () => call('startupWorkspace'),
    activateWorkspace: async (workspaceId) => {
      await call('activateWorkspace', { workspaceId });
    },
    listDirectory: (workspaceId, path, offset) => call('listDirectory', { workspaceId, path, offset }),
    readDocument: (workspaceId, path) => call('readDocument', { workspaceId, path }),
    saveDocument: (workspaceId, path, content, expectedRevision) =>
      call<Awaited<ReturnType<NativeBridge['saveDocument']>>>('saveDocument', {
        workspaceId,
        path,
        content,
        expectedRevision,
      }).catch((reason: unknown) => {
        throw asCommandError(reason);
      }),
    closeWindow: async () => {
      await call('closeWindow');
    },
    readImage: (workspaceId, path) =>
      transport.call(COMMAND_NAMES.readImage, { workspaceId, path }, true) as Promise<ArrayBuffer>,
    openExternal: async (url) => {
      await call('openExternal', { url });
    },
    printDocument: async () => {
      await call('printDocument');
    },
    searchWorkspace: (workspaceId, query, offset) => call('searchWorkspace', { workspaceId, query, offset }),
    saveDocumentAs: (workspaceId, path, content) =>
      call<Awaited<ReturnType<NativeBridge['saveDocumentAs']>>>('saveDocumentAs', { workspaceId, path, content }).catch(
        (reason: unknown) => {
          throw asCommandError(reason);
        },
      ),
    recentFolders: () => call('recentFolders'),
    openRecentFolder: (index) => call('openRecentFolder', { index }),
    forgetRecentFolder: (index) => call('forgetRecentFolder', { index }),
    reopenLastFolder: () => call('reopenLastFolder'),
    lastPlace: (workspaceId) => call('lastPlace', { workspaceId }),
    rememberPlace: async (workspaceId, path, place) => {
      await call('rememberPlace', { workspaceId, path, place });
    },
    keepDraft: async (workspaceId, path, revision, content) => {
      await call('keepDraft', { workspaceId, path, revision, content });
    },
    recoveredDraft: (workspaceId, path) => call('recoveredDraft', { workspaceId, path }),
    discardDraft: async (workspaceId, path) => {
      await call('discardDraft', { workspaceId, path });
    },
  };
}
