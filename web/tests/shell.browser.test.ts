// The reader in a real engine (Chromium) with the demo bridge, under the desktop program's
// strict content policy: reading, following a link to another folder's document at an
// anchor, the placeholder of a missing image, and going back.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useRealPage } from './support/real-page';

const real = useRealPage();

async function open(path: string): Promise<{ page: Page; problems: string[] }> {
  const page = await real.browser.newPage({ viewport: { width: 1280, height: 850 } });
  const problems: string[] = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(real.base + path);
  return { page, problems };
}

const text = (page: Page, selector: string) => page.textContent(selector);
const disabled = (page: Page, id: string) => page.$eval(`#${id}`, (b) => (b as HTMLButtonElement).disabled);

describe('reading with the demo bridge in Chromium', () => {
  it('reads the README, follows its link to the guide\'s heading, shows the missing image\'s placeholder and goes back', async () => {
    const { page, problems } = await open('/?demo');
    await page.waitForSelector('#document:not([hidden]) img[src^="blob:"]');
    expect(await text(page, '#status-text')).toBe('README.md • 1,6 KB • Leitura');
    expect(await page.title()).toBe('README.md — Velinor');
    expect(await page.$$eval('#file-tree button.file-entry', (b) => b.map((e) => e.textContent))).toEqual(['README.md', 'Vazio.md']);

    await page.click('#document a[href^="guias/"]');
    await page.waitForSelector('#document .image-fallback');
    expect(await text(page, '#document h1')).toBe('Primeiros passos');
    expect(await text(page, '#document-path')).toBe('guias/Primeiros passos.MD');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('doc-heading-configuração');
    expect(await page.$eval('#document .image-fallback', (e) => [e.textContent, (e as HTMLElement).title])).toEqual([
      'Imagem indisponível: Diagrama da pasta de documentação', 'nao-existe.png',
    ]);
    expect(await page.$eval('#file-tree .selected', (e) => e.getAttribute('data-path'))).toBe('guias/Primeiros passos.MD');
    expect(await disabled(page, 'back')).toBe(false);

    await page.click('#back');
    await page.waitForSelector('#document h1:text("Bem-vindo à sua documentação")');
    expect([await disabled(page, 'back'), await disabled(page, 'forward')]).toEqual([true, false]);
    expect(page.url()).toBe(`${real.base}/?demo`); // the page itself never navigated
    expect(problems).toEqual([]);
    await page.close();
  });

  it('opens the sample folder from the welcome screen', async () => {
    const { page, problems } = await open('/');
    await page.click('#welcome-folder');
    await page.waitForSelector('#document:not([hidden]) h1');
    expect(await text(page, '#workspace-name')).toBe('Documentação de exemplo');
    await page.click('#file-tree button[data-path="Vazio.md"]');
    await page.waitForSelector('#status-text:text("Vazio.md")');
    expect(await text(page, '#outline-links')).toBe('Este documento não possui títulos.');
    expect(problems).toEqual([]);
    await page.close();
  });
});
