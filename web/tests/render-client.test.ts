import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocumentPayload } from '../src/bridge/types';
import { RenderWorkerClient, type RenderWorkerLike } from '../src/render/client';
import {
  RENDER_CANCELLED,
  RENDER_FAILED,
  RENDER_TOO_DEEP,
  RENDER_START_FAILED,
  type RenderDocument,
  type RenderPart,
  type RenderReply,
  type RenderRequest,
} from '../src/render/messages';

function payload(path: string, content: string): DocumentPayload {
  return { path, name: path, content, byteLength: content.length, revision: '1', writable: true };
}

/** A worker that records what it was sent and answers only when the test says so. */
class FakeWorker implements RenderWorkerLike {
  onmessage: ((event: MessageEvent<RenderReply | RenderPart | RenderDocument>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  requests: RenderRequest[] = [];
  terminated = false;
  postMessage(request: RenderRequest): void {
    this.requests.push(request);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: RenderReply | RenderPart | RenderDocument): void {
    this.onmessage?.({ data } as MessageEvent<RenderReply>);
  }
  fail(): void {
    this.onerror?.(new Event("error") as ErrorEvent);
  }
}

function setup() {
  const workers: FakeWorker[] = [];
  const client = new RenderWorkerClient(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  });
  return { client, workers };
}

describe('RenderWorkerClient', () => {
  it('renders in a fresh worker per request and terminates it on the reply', async () => {
    const { client, workers } = setup();
    const first = client.render('# um');
    expect(workers[0]!.requests).toEqual([{ id: 1, content: '# um' }]);
    workers[0]!.reply({ id: 1, html: '<h1>um</h1>' });
    await expect(first).resolves.toBe('<h1>um</h1>');
    expect(workers[0]!.terminated).toBe(true);

    const second = client.render('');
    expect(workers).toHaveLength(2);
    expect(workers[1]!.requests).toEqual([{ id: 2, content: '' }]);
    workers[1]!.reply({ id: 2 });
    await expect(second).resolves.toBe('');
  });

  it('cancels the pending render when a newer one starts', async () => {
    const { client, workers } = setup();
    const first = client.render('a');
    const second = client.render('b');
    await expect(first).rejects.toThrow(RENDER_CANCELLED);
    expect(workers[0]!.terminated).toBe(true);
    expect(workers[1]!.terminated).toBe(false);
    workers[1]!.reply({ id: 2, html: 'b' });
    await expect(second).resolves.toBe('b');
  });

  it('ignores replies that carry another id', async () => {
    const { client, workers } = setup();
    const pending = client.render('a');
    workers[0]!.reply({ id: 7, html: 'outra' });
    expect(workers[0]!.terminated).toBe(false);
    workers[0]!.reply({ id: 1, html: 'certa' });
    await expect(pending).resolves.toBe('certa');
  });

  it.each([
    ['a conversion error', (w: FakeWorker) => w.reply({ id: 1, error: RENDER_FAILED }), RENDER_FAILED],
    ['an error event', (w: FakeWorker) => w.fail(), RENDER_START_FAILED],
  ])('fails on %s, terminates the worker and stays usable', async (_name, fault, text) => {
    const { client, workers } = setup();
    const pending = client.render('a');
    fault(workers[0]!);
    await expect(pending).rejects.toThrow(text);
    expect(workers[0]!.terminated).toBe(true);
    client.cancel(); // nothing pending any more: no second rejection, no throw
    const next = client.render('b');
    workers[1]!.reply({ id: 2, html: 'b' });
    await expect(next).resolves.toBe('b');
  });

  it('fails with the start text when no worker can be created', async () => {
    const client = new RenderWorkerClient(() => {
      throw new Error('blocked by policy');
    });
    await expect(client.render('a')).rejects.toThrow(RENDER_START_FAILED);
  });

  it('cancel stops the worker at once and is idempotent', async () => {
    const { client, workers } = setup();
    client.cancel();
    const pending = client.render('a');
    const rejected = vi.fn();
    pending.catch(rejected);
    client.cancel();
    client.cancel();
    await expect(pending).rejects.toThrow(RENDER_CANCELLED);
    expect(rejected).toHaveBeenCalledTimes(1);
    expect(workers[0]!.terminated).toBe(true);
    workers[0]!.reply({ id: 1, html: 'tarde' }); // a late reply changes nothing
  });

  it('a prepared worker serves the next render only, and a cancel leaves it alone', async () => {
    const { client, workers } = setup();
    client.prepare();
    client.prepare(); // one is enough
    client.cancel();
    expect(workers).toHaveLength(1);
    expect(workers[0]!.terminated).toBe(false);
    const first = client.render('a');
    expect(workers).toHaveLength(1);
    expect(workers[0]!.requests).toEqual([{ id: 1, content: 'a' }]);
    workers[0]!.reply({ id: 1, html: 'a' });
    await expect(first).resolves.toBe('a');
    expect(workers[0]!.terminated).toBe(true);
    const second = client.render('b');
    expect(workers).toHaveLength(2);
    workers[1]!.reply({ id: 2, html: 'b' });
    await expect(second).resolves.toBe('b');
  });

  it('a prepared worker that could not start is replaced; an unused one can be discarded', async () => {
    const { client, workers } = setup();
    client.prepare();
    workers[0]!.fail(); // before any render listens: not reported, not lost
    const pending = client.render('a');
    expect(workers[0]!.terminated).toBe(true);
    expect(workers[1]!.requests).toEqual([{ id: 1, content: 'a' }]);
    workers[1]!.reply({ id: 1, html: 'a' });
    await expect(pending).resolves.toBe('a');

    client.prepare();
    client.discardPrepared();
    expect(workers[2]!.terminated).toBe(true);
    const next = client.render('b');
    expect(workers).toHaveLength(4);
    workers[3]!.reply({ id: 2, html: 'b' });
    await expect(next).resolves.toBe('b');
  });
});

describe('RenderWorkerClient, rendering in parts', () => {
  it('hands over each part as it comes, a part again in its place, and settles on the reply', async () => {
    const { client, workers } = setup();
    const parts: [number, string][] = [];
    const done = client.renderInParts('# a\n\n# b', (index, html) => parts.push([index, html]));
    expect(workers[0]!.requests).toEqual([{ id: 1, content: '# a\n\n# b', inParts: true }]);
    workers[0]!.reply({ id: 1, index: 0, part: '<h1>a</h1>' });
    workers[0]!.reply({ id: 0, index: 1, part: 'de outro pedido' });
    workers[0]!.reply({ id: 1, index: 1, part: '<h1>b</h1>' });
    workers[0]!.reply({ id: 1, index: 0, part: '<h1>a!</h1>' });
    workers[0]!.reply({ id: 1, html: '' });
    await done;
    expect(parts).toEqual([[0, '<h1>a</h1>'], [1, '<h1>b</h1>'], [0, '<h1>a!</h1>']]);
    expect(workers[0]!.terminated).toBe(true);
  });

  it('shows a whole answer as the only part, and nothing after a cancel or a failing part', async () => {
    const { client, workers } = setup();
    const parts: string[] = [];
    const whole = client.renderInParts('x', (_i, html) => parts.push(html));
    workers[0]!.reply({ id: 1, html: '<p>x</p>' });
    await whole;
    expect(parts).toEqual(['<p>x</p>']);

    const cancelled = client.renderInParts('y', (_i, html) => parts.push(html));
    client.cancel();
    workers[1]!.reply({ id: 2, index: 0, part: '<p>y</p>' });
    await expect(cancelled).rejects.toThrow(RENDER_CANCELLED);

    const failing = client.renderInParts('z', () => {
      throw new Error('falhou');
    });
    workers[2]!.reply({ id: 3, index: 0, part: '<p>z</p>' });
    await expect(failing).rejects.toThrow('falhou');
    expect(workers[2]!.terminated).toBe(true);
    expect(parts).toEqual(['<p>x</p>']);
  });
});

describe('RenderWorkerClient, reading from the host', () => {
  /** A client whose workers can read from the host, and the workers it started. */
  function readingClient() {
    const workers: FakeWorker[] = [];
    const client = new RenderWorkerClient(() => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    }, true);
    return { client, workers };
  }

  it('asks its worker to read, hands on the document before the parts, and fails with the reason given', async () => {
    expect(setup().client.readInParts).toBeUndefined();
    const { client, workers } = readingClient();
    const seen: unknown[] = [];
    const done = client.readInParts!(3, 'docs/a.md', (document) => seen.push(document.path), (index) => seen.push(index));
    expect(workers[0]!.requests).toEqual([{ id: 1, read: { workspaceId: 3, path: 'docs/a.md' }, inParts: true }]);
    workers[0]!.reply({ id: 1, document: payload('docs/a.md', '# a') });
    workers[0]!.reply({ id: 1, index: 0, part: '<h1>a</h1>' });
    workers[0]!.reply({ id: 1, html: '' });
    await done;
    expect(seen).toEqual(['docs/a.md', 0]);

    const failed = client.readInParts!(3, 'sumiu.md', () => seen.push('documento'), () => seen.push('parte'));
    workers[1]!.reply({ id: 2, error: 'O arquivo não foi encontrado.' });
    await expect(failed).rejects.toThrow('O arquivo não foi encontrado.');
    expect(seen).toHaveLength(2);
  });

  it('names the revision on screen, and a document read again unchanged settles false with nothing handed on', async () => {
    const { client, workers } = readingClient();
    const seen: unknown[] = [];
    const same = client.readInParts!(3, 'a.md', () => seen.push('documento'), () => seen.push('parte'), 'r1');
    expect(workers[0]!.requests).toEqual([{ id: 1, read: { workspaceId: 3, path: 'a.md', unlessRevision: 'r1' }, inParts: true }]);
    workers[0]!.reply({ id: 1, html: '', unchanged: true });
    expect([await same, seen]).toEqual([false, []]);

    const changed = client.readInParts!(3, 'a.md', () => seen.push('documento'), () => seen.push('parte'), 'r1');
    workers[1]!.reply({ id: 2, document: payload('a.md', '# b') });
    workers[1]!.reply({ id: 2, index: 0, part: '<h1>b</h1>' });
    workers[1]!.reply({ id: 2, html: '' });
    expect([await changed, seen]).toEqual([true, ['documento', 'parte']]);
  });
});

describe('render worker script', () => {
  const posted: (RenderReply | RenderPart | RenderDocument)[] = [];
  const scope = {
    onmessage: null as ((event: { data: unknown }) => void | Promise<void>) | null,
    postMessage: (r: RenderReply | RenderPart | RenderDocument) => posted.push(r),
  };

  afterEach(() => {
    posted.length = 0;
  });

  it('answers each request with its id, a document nested too deeply and any other fault with their texts', async () => {
    vi.stubGlobal('self', scope);
    await import('../src/render/render-worker');
    vi.unstubAllGlobals();
    scope.onmessage!({ data: { id: 3, content: '*oi*' } });
    scope.onmessage!({ data: { id: 4, content: 42 } });
    scope.onmessage!({ data: null });
    scope.onmessage!({ data: { id: 5, content: `${'> '.repeat(600)}fundo` } });
    expect(posted).toEqual([
      { id: 3, html: '<p><em>oi</em></p>\n' },
      { id: 4, error: RENDER_FAILED },
      { id: undefined, error: RENDER_FAILED },
      { id: 5, error: RENDER_TOO_DEEP },
    ]);
    posted.length = 0;
    scope.onmessage!({ data: { id: 5, content: '*oi*', inParts: true } });
    expect(posted).toEqual([{ id: 5, index: 0, part: '<p><em>oi</em></p>\n', from: 0 }, { id: 5, html: '' }]);
  });

  it('keeps the draft between requests: a part the page shows is named by its key, the others sent', async () => {
    const draft = `# Um\n\n${'a'.repeat(9000)}\n\n# Dois\n\nFim\n`;
    await scope.onmessage!({ data: { id: 20, content: draft, draft: true } });
    const first = posted.splice(0) as RenderPart[];
    expect(first.map((part) => part.index)).toEqual([0, 1, undefined]);
    const keys = first.slice(0, 2).map((part) => part.key!);
    await scope.onmessage!({ data: { id: 21, content: draft.replace('Fim', 'Fim mudado'), draft: true, shown: keys } });
    expect(posted).toEqual([
      { id: 21, index: 0, part: '', from: 0, key: keys[0], same: true },
      { id: 21, index: 1, part: '<h1>Dois</h1>\n<p>Fim mudado</p>\n', from: draft.indexOf('# Dois'), key: expect.any(Number) },
      { id: 21, html: '' },
    ]);
  });

  it('reads a document named in the request from the host, and passes on the reason a read failed', async () => {
    const document = payload('a.md', '*oi*');
    const requests: [string, string][] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      requests.push([url, String(init.body)]);
      const ok = JSON.parse(String(init.body)).path === 'a.md';
      return new Response(JSON.stringify(ok ? document : 'Sem permissão para ler o arquivo.'), { status: ok ? 200 : 400 });
    });
    try {
      await scope.onmessage!({ data: { id: 6, read: { workspaceId: 2, path: 'a.md' }, inParts: true } });
      await scope.onmessage!({ data: { id: 7, read: { workspaceId: 2, path: 'b.md' }, inParts: true } });
    } finally {
      vi.unstubAllGlobals();
    }
    expect(requests).toEqual([
      ['/ipc/read_document', '{"workspaceId":2,"path":"a.md"}'],
      ['/ipc/read_document', '{"workspaceId":2,"path":"b.md"}'],
    ]);
    expect(posted).toEqual([
      { id: 6, document },
      { id: 6, index: 0, part: '<p><em>oi</em></p>\n', from: 0 },
      { id: 6, html: '' },
      { id: 7, error: 'Sem permissão para ler o arquivo.' },
    ]);
  });

  it('answers unchanged, without converting or sending the text, when the revision read is the one named', async () => {
    const document = payload('a.md', '*oi*');
    vi.stubGlobal('fetch', async () => new Response(JSON.stringify(document), { status: 200 }));
    try {
      await scope.onmessage!({ data: { id: 8, read: { workspaceId: 2, path: 'a.md', unlessRevision: document.revision }, inParts: true } });
      await scope.onmessage!({ data: { id: 9, read: { workspaceId: 2, path: 'a.md', unlessRevision: 'outra' }, inParts: true } });
    } finally {
      vi.unstubAllGlobals();
    }
    expect(posted).toEqual([
      { id: 8, html: '', unchanged: true },
      { id: 9, document },
      { id: 9, index: 0, part: '<p><em>oi</em></p>\n', from: 0 },
      { id: 9, html: '' },
    ]);
  });
});
