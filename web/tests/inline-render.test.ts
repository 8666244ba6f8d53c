import { afterEach, describe, expect, it, vi } from 'vitest';
import { INLINE_FALLBACK_MS, renderOrConvertInPage } from '../src/render/inline';

/** A renderer whose answer the test controls; `cancel` rejects like the real client. */
function renderer() {
  let settle: { resolve: (html: string) => void; reject: (e: Error) => void } | undefined;
  const r = {
    cancelled: 0,
    render: vi.fn((_content: string) => new Promise<string>((resolve, reject) => { settle = { resolve, reject }; })),
    cancel: () => { r.cancelled += 1; settle?.reject(new Error('Renderização cancelada.')); },
    answer: (html: string) => settle!.resolve(html),
    fail: (text: string) => settle!.reject(new Error(text)),
  };
  return r;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('renderOrConvertInPage', () => {
  it('uses the worker when it answers in time', async () => {
    const r = renderer();
    const pending = renderOrConvertInPage(r, '# a');
    r.answer('<h1>do worker</h1>');
    await expect(pending).resolves.toBe('<h1>do worker</h1>');
    expect(r.cancelled).toBe(0);
  });

  it('passes a worker failure on', async () => {
    const r = renderer();
    const pending = renderOrConvertInPage(r, '# a');
    r.fail('Não foi possível formatar este documento.');
    await expect(pending).rejects.toThrow('Não foi possível formatar este documento.');
  });

  it('cancels the worker after the timeout and converts on the page', async () => {
    vi.useFakeTimers();
    const r = renderer();
    const pending = renderOrConvertInPage(r, '# Título *lento*');
    await vi.advanceTimersByTimeAsync(INLINE_FALLBACK_MS - 1);
    expect(r.cancelled).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await expect(pending).resolves.toBe('<h1>Título <em>lento</em></h1>\n');
    expect(r.cancelled).toBe(1);
  });
});
