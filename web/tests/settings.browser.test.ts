// The preferences and the two dialogs in a real engine (Chromium, demo bridge): the page
// follows the system's colour scheme as it changes, the keyboard stays inside an open dialog,
// and the preferences survive a reload.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useRealPage } from './support/real-page';

const real = useRealPage();

async function open(): Promise<{ page: Page; problems: string[] }> {
  const page = await real.browser.newPage({ viewport: { width: 1280, height: 850 }, colorScheme: 'light' });
  const problems: string[] = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`${real.base}/?demo`);
  await page.waitForSelector('#document:not([hidden]) h1');
  return { page, problems };
}

const theme = (page: Page) => page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
const focused = (page: Page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent);

describe('preferences and dialogs in Chromium', () => {
  it('follows the system colour scheme while the theme is "Sistema", and keeps a chosen one', async () => {
    const { page, problems } = await open();
    expect(await theme(page)).toEqual(['light', 'rgb(255, 255, 255)']);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    expect(await theme(page)).toEqual(['dark', 'rgb(27, 33, 30)']);

    await page.selectOption('#theme', 'light');
    expect((await theme(page))[0]).toBe('light');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    expect((await theme(page))[0]).toBe('light');

    // Zoom and theme are still there after a reload.
    await page.keyboard.press('Control+=');
    await page.reload();
    await page.waitForSelector('#document:not([hidden]) h1');
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, (document.getElementById('theme') as HTMLSelectElement).value,
      document.getElementById('zoom-reset')!.textContent, getComputedStyle(document.getElementById('document')!).fontSize])).toEqual(['light', 'light', '110%', '18.7px']);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('keeps Tab inside the open dialogs and gives the focus back when they close', async () => {
    const { page, problems } = await open();
    await page.click('#settings');
    await page.waitForSelector('#context-menu-status:text("Este recurso está disponível no aplicativo para desktop.")');
    expect(await focused(page)).toBe('settings-close');
    // Nothing but the close button can act: Tab and Shift+Tab stay on it.
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('settings-close');
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('settings-close');
    await page.keyboard.press('Escape');
    expect(await focused(page)).toBe('settings');

    await page.click('#about-footer');
    expect(await focused(page)).toBe('about-close');
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('TikTok↗');
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('about-close');
    await page.keyboard.press('Escape');
    expect(await focused(page)).toBe('about-footer');
    expect(problems).toEqual([]);
    await page.close();
  });
});
