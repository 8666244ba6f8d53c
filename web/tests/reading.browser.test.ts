// Where a document opens, in a real engine (Chromium) with smooth scrolling and the deferred
// layout of the first paint: the page talks to a stand-in host over its real transport, which
// serves a folder of long documents.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useRealPage } from './support/real-page';

const real = useRealPage();

// Blocks of very different heights, so that no size guessed before layout is right.
const longText = (tag: string) => Array.from({ length: 300 }, (_, i) => (i % 7 === 0
  ? `- ${tag} item ${i}\n- outro\n- mais um`
  : `Parágrafo ${tag} ${i}: ${'palavras que quebram a linha '.repeat((i % 5) * 12 + 1)}`)).join('\n\n');

const FILES: Record<string, string> = {
  'README.md': `# Início\n\n${longText('a')}\n`,
  'longo.md': `# Longo\n\n[Ir ao alvo](#alvo)\n\n${longText('b')}\n\n## Alvo\n\n${longText('c')}\n`,
  'outro.md': `# Outro\n\n${longText('d')}\n\n[Para o alvo](longo.md#alvo)\n`,
};

const payload = (path: string) => ({
  path, name: path, content: FILES[path]!, byteLength: FILES[path]!.length, revision: '0'.repeat(64), writable: true,
});

/** The page as the desktop program shows it, over a stand-in host serving FILES. */
async function openFolder(): Promise<Page> {
  const page = await real.browser.newPage({ viewport: { width: 1280, height: 850 } });
  await page.addInitScript(() => {
    window.velinorHost = { platform: 'linux', on: () => {} };
  });
  await page.route('**/ipc/*', async (route) => {
    const command = new URL(route.request().url()).pathname.split('/').pop();
    const args = JSON.parse(route.request().postData() ?? '{}') as { path?: string };
    const answers: Record<string, () => unknown> = {
      startup_workspace: () => ({ id: 1, name: 'pasta', rootPath: '/pasta', initialDocument: payload('README.md'), warning: null }),
      activate_workspace: () => null,
      list_directory: () => ({
        entries: Object.keys(FILES).map((name) => ({ name, path: name, isDirectory: false })),
        total: Object.keys(FILES).length,
        nextOffset: null,
      }),
      read_document: () => payload(args.path!),
    };
    const answer = answers[command!];
    await route.fulfill(answer === undefined
      ? { status: 400, body: JSON.stringify('comando desconhecido') }
      : { status: 200, contentType: 'application/json', body: JSON.stringify(answer()) });
  });
  await page.goto(`${real.base}/`);
  await shown(page, 'Início');
  return page;
}

/** Waits until `title` is shown anew, fully laid out, with its scroll position at rest. */
async function shown(page: Page, title: string, action?: () => Promise<unknown>): Promise<number> {
  await page.evaluate(() => {
    (window as unknown as { lastShown: unknown }).lastShown = document.querySelector('#document h1');
  });
  await action?.();
  await page.waitForFunction((t) => {
    const h1 = document.querySelector('#document h1');
    return h1?.textContent === t && h1 !== (window as unknown as { lastShown: unknown }).lastShown
      && !document.getElementById('document')!.classList.contains('deferred-layout');
  }, title);
  return page.evaluate(() => new Promise<number>((resolve) => {
    const scroll = document.getElementById('reader-scroll')!;
    let last = -1;
    const check = () => {
      if (scroll.scrollTop === last) resolve(last);
      else {
        last = scroll.scrollTop;
        setTimeout(check, 300);
      }
    };
    check();
  }));
}

const scrollTo = (page: Page, top: number) =>
  page.evaluate((t) => document.getElementById('reader-scroll')!.scrollTo({ top: t, behavior: 'instant' }), top);
/** The start of the text of the block at the top of the view, and where its top sits from the view's. */
const topBlock = (page: Page) => page.evaluate(() => {
  const top = document.getElementById('reader-scroll')!.getBoundingClientRect().top;
  const blocks = [...document.querySelectorAll('#document > *')]
    .flatMap((child) => (child.localName === 'velinor-part' ? [...child.children] : [child]));
  const block = blocks.find((b) => b.getBoundingClientRect().bottom > top + 1);
  return block === undefined ? null : { text: block.textContent!.slice(0, 60), offset: block.getBoundingClientRect().top - top };
});
/** The same block at the top of the view, as far above it to within a pixel or two. */
async function expectPlace(page: Page, place: Awaited<ReturnType<typeof topBlock>>): Promise<void> {
  const now = await topBlock(page);
  expect(now?.text).toBe(place?.text);
  expect(Math.abs(now!.offset - place!.offset)).toBeLessThanOrEqual(2);
}
const headingOffset = (page: Page) => page.evaluate(() => Math.round(
  document.getElementById('doc-heading-alvo')!.getBoundingClientRect().top
  - document.getElementById('reader-scroll')!.getBoundingClientRect().top));

describe('where a document opens, in Chromium', () => {
  it('starts a document opened from the tree at its top, and one reloaded or gone back to where the reader was', async () => {
    const page = await openFolder();
    await scrollTo(page, 5000);
    expect(await shown(page, 'Longo', () => page.click('#file-tree button[data-path="longo.md"]'))).toBe(0);
    await scrollTo(page, 6000);
    const longPlace = await topBlock(page);
    await shown(page, 'Longo', () => page.click('#reload'));
    await expectPlace(page, longPlace);
    await shown(page, 'Outro', () => page.click('#file-tree button[data-path="outro.md"]'));
    await scrollTo(page, 4000);
    const otherPlace = await topBlock(page);
    await shown(page, 'Longo', () => page.click('#back'));
    await expectPlace(page, longPlace);
    await shown(page, 'Outro', () => page.click('#forward'));
    await expectPlace(page, otherPlace);
    await page.close();
  });

  it('puts another document\'s heading where a link within the document puts it, also going back', async () => {
    const page = await openFolder();
    await shown(page, 'Longo', () => page.click('#file-tree button[data-path="longo.md"]'));
    await page.click('#document a[href="#alvo"]');
    let within = Number.NaN;
    for (let last = Number.NaN; within !== last || Number.isNaN(within);) {
      last = within;
      await page.waitForTimeout(400);
      within = await headingOffset(page);
    }
    expect(within).toBeGreaterThan(0);
    expect(within).toBeLessThan(100);

    await shown(page, 'Outro', () => page.click('#file-tree button[data-path="outro.md"]'));
    await shown(page, 'Longo', () => page.click('#document a[href="longo.md#alvo"]'));
    expect(Math.abs((await headingOffset(page)) - within)).toBeLessThanOrEqual(5);
    await shown(page, 'Outro', () => page.click('#back'));
    await shown(page, 'Longo', () => page.click('#forward'));
    expect(Math.abs((await headingOffset(page)) - within)).toBeLessThanOrEqual(5);
    await page.close();
  });
});
