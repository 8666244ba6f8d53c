// The built page in a real engine (Chromium), served under the same strict content policy as
// inside the desktop program: what jsdom cannot answer — the worker, layout, themes, print.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useRealPage } from './support/real-page';

const real = useRealPage();

interface OpenedPage {
  page: Page;
  problems: string[];
  workers: string[];
}

/** Opens the page and records console errors, uncaught errors and policy violations. */
async function open(path: string, width = 1280, height = 850): Promise<OpenedPage> {
  const page = await real.browser.newPage({ viewport: { width, height }, colorScheme: 'light' });
  const problems: string[] = [];
  const workers: string[] = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('worker', (w) => workers.push(new URL(w.url()).pathname));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  await page.goto(real.base + path);
  await page.waitForSelector('#status-text');
  return { page, problems, workers };
}

const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (e, p) => getComputedStyle(e).getPropertyValue(p), property);
const width = (page: Page, selector: string) => page.$eval(selector, (e) => Math.round(e.getBoundingClientRect().width));

async function openReadme(w = 1280): Promise<OpenedPage> {
  const opened = await open('/?demo', w);
  await opened.page.waitForSelector('#document:not([hidden]) img[src^="blob:"]');
  return opened;
}

describe('the built page in Chromium', () => {
  it('shows the welcome screen without errors or policy violations', async () => {
    const { page, problems } = await open('/');
    expect(await page.isVisible('#welcome')).toBe(true);
    expect(await page.title()).toBe('Velinor');
    expect(await page.$eval('link[rel="icon"]', (l) => l.getAttribute('href'))).toBe('/icon.svg');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('renders the demo README through a module worker from /assets/ under the policy', async () => {
    const { page, problems, workers } = await openReadme();
    expect(workers).toEqual([expect.stringMatching(/^\/assets\/render-worker-[\w-]+\.js$/)]);
    expect(await page.textContent('#document h1')).toBe('Bem-vindo à sua documentação');
    expect(await page.$$eval('#document [id^="doc-heading-primeiros-passos"]', (h) => h.map((e) => e.id))).toEqual([
      'doc-heading-primeiros-passos', 'doc-heading-primeiros-passos-1',
    ]);
    expect(await page.$$eval('#document .hljs-keyword', (k) => k.length)).toBeGreaterThan(2);
    expect(await page.isHidden('#welcome')).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });

  it.each([
    [1280, 250, 220, 'static'],
    [1000, 215, 185, 'static'],
    [780, 190, 220, 'fixed'],
  ])('at %i px: sidebar %i px, outline %i px (%s)', async (w, sidebar, outline, position) => {
    const { page } = await openReadme(w);
    await page.evaluate(() => {
      document.getElementById('outline')!.hidden = false;
      document.getElementById('layout')!.classList.add('with-outline');
    });
    expect(await width(page, '#sidebar')).toBe(sidebar);
    expect(await width(page, '.workspace-name')).toBe(sidebar);
    expect(await width(page, '#outline')).toBe(outline);
    expect(await style(page, '#outline', 'position')).toBe(position);
    const box = (await page.$eval('#outline', (e) => e.getBoundingClientRect().toJSON())) as DOMRect;
    if (position === 'fixed') {
      expect([box.top, 850 - box.bottom, w - box.right]).toEqual([139, 37, 0]);
    } else {
      expect(await width(page, '.reader')).toBe(w - sidebar - outline);
    }
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(w);
    await page.close();
  });

  it('gives the document and its tables the full width when the sidebar is hidden', async () => {
    const { page } = await openReadme(1600);
    expect(await width(page, '#document')).toBe(980);
    await page.evaluate(() => {
      document.getElementById('sidebar')!.hidden = true;
      document.getElementById('layout')!.classList.add('sidebar-hidden');
    });
    expect(await width(page, '#document')).toBe(await width(page, '.reader'));
    expect(await width(page, '.reader')).toBe(1600);
    expect(await width(page, '#document table')).toBe(await width(page, '#document .table-scroll'));
    await page.close();
  });

  it('scrolls a wide table inside its wrapper without widening the page', async () => {
    const { page } = await openReadme(1000);
    await page.evaluate(() => {
      const wrapper = document.createElement('div');
      wrapper.className = 'table-scroll';
      const cells = Array.from({ length: 30 }, (_, i) => `<td>coluna ${i}</td>`).join('');
      wrapper.innerHTML = `<table><tbody><tr>${cells}</tr></tbody></table>`;
      document.getElementById('document')!.prepend(wrapper);
    });
    const sizes = await page.$eval('#document .table-scroll', (e) => [e.scrollWidth, e.clientWidth]);
    expect(sizes[0]).toBeGreaterThan(sizes[1]!);
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(1000);
    expect(await page.$eval('#reader-scroll', (e) => e.scrollWidth - e.clientWidth)).toBe(0);
    await page.close();
  });

  it('keeps document elements that borrow the chrome classes inside the document', async () => {
    const { page } = await openReadme(760);
    const positions = await page.evaluate(() => {
      const classes = ['toast', 'drop-overlay', 'outline', 'loading', 'app-header', 'settings-dialog'];
      const article = document.getElementById('document')!;
      return classes.map((name) => {
        const element = document.createElement('div');
        element.className = name;
        element.textContent = name;
        article.append(element);
        return `${name}: ${getComputedStyle(element).position}`;
      });
    });
    expect(positions).toEqual([
      'toast: static', 'drop-overlay: static', 'outline: static', 'loading: static', 'app-header: static', 'settings-dialog: static',
    ]);
    await page.close();
  });

  it('turns every surface dark at once and recolours the code', async () => {
    const { page } = await openReadme();
    expect(await style(page, '#document .hljs-keyword', 'color')).toBe('rgb(215, 58, 73)');
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    expect(await style(page, 'body', 'background-color')).toBe('rgb(27, 33, 30)');
    expect(await style(page, '#sidebar', 'background-color')).toBe('rgb(32, 40, 35)');
    expect(await style(page, '.app-header', 'background-color')).toBe('rgb(27, 33, 30)');
    expect(await style(page, '#document .hljs-keyword', 'color')).toBe('rgb(233, 166, 167)');
    expect(await style(page, '#document .hljs-comment', 'color')).toBe('rgb(156, 169, 151)');
    expect(await style(page, '#document pre', 'background-color')).toBe('rgb(37, 46, 39)');
    await page.close();
  });

  it('stops the spinner when reduced motion is asked for', async () => {
    const { page } = await open('/');
    await page.evaluate(() => { document.getElementById('loading')!.hidden = false; });
    expect(await style(page, '.spinner', 'animation-name')).toBe('spin');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await style(page, '.spinner', 'animation-name')).toBe('none');
    expect(await style(page, '#reader-scroll', 'scroll-behavior')).toBe('auto');
    await page.close();
  });

  it('prints only the print root, dark text on white, whatever the theme', async () => {
    const { page } = await openReadme();
    await page.evaluate(() => {
      document.documentElement.setAttribute('data-theme', 'dark');
      const root = document.createElement('section');
      root.id = 'print-root';
      root.setAttribute('aria-hidden', 'true');
      const article = document.createElement('article');
      article.className = 'markdown-body';
      article.append(...[...document.getElementById('document')!.childNodes].map((n) => n.cloneNode(true)));
      root.append(article);
      document.body.append(root);
    });
    expect(await style(page, '#print-root', 'display')).toBe('none');
    await page.emulateMedia({ media: 'print' });
    expect(await style(page, '#app', 'display')).toBe('none');
    expect(await style(page, '#print-root', 'display')).toBe('block');
    expect(await style(page, '#print-root', 'color')).toBe('rgb(30, 30, 30)');
    expect(await style(page, 'body', 'background-color')).toBe('rgb(255, 255, 255)');
    expect(await style(page, '#print-root .markdown-body', 'font-size')).toBe('14.6667px'); // 11pt
    expect(await style(page, '#print-root .hljs-keyword', 'color')).toBe('rgb(30, 30, 30)');
    expect(await style(page, '#print-root pre', 'white-space')).toBe('pre-wrap');
    expect(await style(page, '#print-root .table-scroll', 'overflow-x')).toBe('visible');
    await page.close();
  });
});
