// The reading view's look in a real engine (Chromium), where sizes, colours, focus rings and
// wrapping are computed: the text sizes the zoom builds on, readable code colours in every
// theme and in print, and the small pieces of chrome that are easy to get slightly wrong.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startRealPage, type RealPage } from './support/real-page';

let realPage: RealPage;
let browser: Browser;
let base: string;

beforeAll(async () => {
  realPage = await startRealPage();
  ({ browser, base } = realPage);
}, 120_000);

afterAll(async () => {
  await realPage?.stop();
});

/** The demo folder's README on screen, in a window of the program's default size. */
async function openReadme(width = 1280, height = 850): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, colorScheme: 'light' });
  await page.goto(`${base}/?demo`);
  await page.waitForSelector('#document:not([hidden]) h1');
  return page;
}

const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (e, p) => getComputedStyle(e).getPropertyValue(p), property);

describe('text sizes', () => {
  it('sets the document at 17 px and the source view at 14 px, and lets the zoom override both inline', async () => {
    const page = await openReadme();
    expect(await style(page, '#document', 'font-size')).toBe('17px');
    expect(await style(page, '#source', 'font-size')).toBe('14px');
    await page.evaluate(() => {
      document.getElementById('document')!.style.fontSize = '20.4px';
      document.getElementById('source')!.style.fontSize = '16.8px';
    });
    expect(await style(page, '#document', 'font-size')).toBe('20.4px');
    expect(await style(page, '#source', 'font-size')).toBe('16.8px');
    await page.close();
  });
});
