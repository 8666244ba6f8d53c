// The reading view's look in a real engine (Chromium), where sizes, colours, focus rings and
// wrapping are computed: the text sizes the zoom builds on, readable code colours in every
// theme and in print, and the small pieces of chrome that are easy to get slightly wrong.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { useRealPage } from './support/real-page';

const real = useRealPage();

/** The demo folder's README on screen, in a window of the program's default size. */
async function openReadme(width = 1280, height = 850): Promise<Page> {
  const page = await real.browser.newPage({ viewport: { width, height }, colorScheme: 'light' });
  await page.goto(`${real.base}/?demo`);
  await page.waitForSelector('#document:not([hidden]) h1');
  return page;
}

const style = (page: Page, selector: string, property: string) =>
  page.$eval(selector, (e, p) => getComputedStyle(e).getPropertyValue(p), property);

// Every token class the highlighting style colours (nested ones as written in the style).
const TOKEN_CLASSES = [
  'doctag', 'keyword', 'template-tag', 'template-variable', 'type', 'variable language_', 'title', 'title class_',
  'title class_ inherited__', 'title function_', 'attr', 'attribute', 'literal', 'meta', 'number', 'operator',
  'variable', 'selector-attr', 'selector-class', 'selector-id', 'regexp', 'string', 'built_in', 'symbol', 'comment',
  'code', 'formula', 'name', 'quote', 'selector-tag', 'selector-pseudo', 'subst', 'section', 'bullet', 'emphasis',
  'strong', 'addition', 'deletion', 'meta>keyword', 'meta>string',
];

/**
 * Puts one span per token class into a code block of `container` and returns, per class, its
 * colour and its contrast with what it is drawn on (its own background, or the block's).
 */
async function tokenColours(page: Page, container: string): Promise<Record<string, { colour: string; contrast: number }>> {
  return page.$eval(container, (root, classes) => {
    const pre = document.createElement('pre');
    const code = document.createElement('code');
    code.className = 'hljs';
    pre.append(code);
    root.append(pre);
    const spans = classes.map((name) => {
      const [outer, inner] = name.split('>');
      const span = document.createElement('span');
      span.className = outer!.split(' ').map((c, i) => (i === 0 ? `hljs-${c}` : c)).join(' ');
      span.textContent = name;
      code.append(span);
      if (inner === undefined) return span;
      const nested = document.createElement('span');
      nested.className = `hljs-${inner}`;
      nested.textContent = inner;
      span.append(nested);
      return nested;
    });
    const rgb = (text: string) => text.match(/[\d.]+/g)!.slice(0, 4).map(Number);
    const luminance = (text: string) => {
      const [r, g, b] = rgb(text).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const backgroundOf = (element: Element): string => {
      for (let node: Element | null = element; node !== null; node = node.parentElement) {
        const colour = getComputedStyle(node).backgroundColor;
        const alpha = rgb(colour)[3];
        if (alpha !== 0) return colour;
      }
      return 'rgb(255, 255, 255)';
    };
    return Object.fromEntries(spans.map((span, i) => {
      const colour = getComputedStyle(span).color;
      const [a, b] = [luminance(colour), luminance(backgroundOf(span))].sort((x, y) => y - x);
      return [classes[i]!, { colour, contrast: Math.round(((a! + 0.05) / (b! + 0.05)) * 100) / 100 }];
    }));
  }, TOKEN_CLASSES);
}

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

describe('code colours', () => {
  it('draws every token readably on the dark code background', async () => {
    const page = await openReadme();
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    const colours = await tokenColours(page, '#document');
    const unreadable = Object.entries(colours).filter(([, c]) => c.contrast < 4.5);
    expect(unreadable).toEqual([]);
    await page.close();
  });

  it('prints every token as the light theme does, whatever the theme, with the main groups in the text colour', async () => {
    const page = await openReadme();
    await page.evaluate(() => {
      const root = document.createElement('section');
      root.id = 'print-root';
      const article = document.createElement('article');
      article.className = 'markdown-body';
      root.append(article);
      document.body.append(root);
    });
    await page.emulateMedia({ media: 'print' });
    const light = await tokenColours(page, '#print-root .markdown-body');
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    const dark = await tokenColours(page, '#print-root .markdown-body');
    const colourOf = (all: typeof light) => Object.fromEntries(Object.entries(all).map(([name, c]) => [name, c.colour]));
    expect(colourOf(dark)).toEqual(colourOf(light));
    const text = 'rgb(30, 30, 30)';
    for (const name of ['keyword', 'type', 'selector-tag', 'string', 'regexp', 'attr', 'attribute', 'title function_', 'number', 'comment']) {
      expect([name, dark[name]!.colour]).toEqual([name, text]);
    }
    await page.close();
  });
});

describe('small pieces of chrome', () => {
  it('keeps 8 px before a key hint', async () => {
    const page = await openReadme();
    expect(await style(page, '#open-file kbd', 'margin-left')).toBe('8px');
    await page.close();
  });

  it('lets a dialog be narrower than 520 px, never wider, and never wider than the window less 40 px', async () => {
    const page = await openReadme();
    const widthWith = (text: string) => page.evaluate((t) => {
      const dialog = document.getElementById('unsaved-dialog') as HTMLDialogElement;
      dialog.querySelector('p')!.textContent = t;
      if (!dialog.open) dialog.showModal();
      return dialog.getBoundingClientRect().width;
    }, text);
    expect(await widthWith('Curto.')).toBeLessThan(520);
    expect(await widthWith('Um texto longo '.repeat(40))).toBe(520);
    await page.setViewportSize({ width: 400, height: 850 });
    expect(await widthWith('Um texto longo '.repeat(40))).toBe(360);
    await page.close();
  });

  it('shows the outline\'s note like its entries, and its label on one line at 1000 px', async () => {
    const page = await openReadme(1000);
    await page.click('#toggle-outline');
    const entry = await page.$eval('#outline-links button', (e) => {
      const s = getComputedStyle(e);
      return [s.fontSize, s.lineHeight, s.color, s.paddingTop, s.paddingRight];
    });
    const labelLines = await page.$eval('.outline-heading .section-label', (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    expect(labelLines).toBe(1);
    expect(await page.$eval('.outline-heading .section-label', (e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    await page.click('#file-tree button[data-path="Vazio.md"]');
    await page.waitForSelector('#outline-links p');
    const note = await page.$eval('#outline-links p', (e) => {
      const s = getComputedStyle(e);
      return [s.fontSize, s.lineHeight, s.color, s.paddingTop, s.paddingRight];
    });
    expect(note).toEqual(entry);
    await page.close();
  });

  it('rings the source view when the keyboard focuses it', async () => {
    const page = await openReadme();
    await page.focus('#toggle-source');
    await page.keyboard.press('Enter');
    await page.evaluate(() => document.getElementById('source')!.focus());
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('source');
    expect(await style(page, '#source', 'outline-style')).toBe('solid');
    expect(await style(page, '#source', 'outline-width')).toBe('2px');
    expect(await style(page, '#source', 'outline-color')).toBe('rgb(66, 102, 77)');
    await page.close();
  });

  it('gives task items their box and no bullet, in tight and loose lists', async () => {
    const page = await openReadme();
    const markers = await page.evaluate(() => {
      const article = document.getElementById('document')!;
      const list = (html: string) => {
        const ul = document.createElement('ul');
        ul.innerHTML = html;
        article.append(ul);
        return [...ul.children].map((li) => getComputedStyle(li).listStyleType);
      };
      return [
        list('<li><input type="checkbox" disabled> feito</li><li>comum</li>'),
        list('<li><p><input type="checkbox" disabled checked> solto</p></li><li><p>comum</p></li>'),
      ];
    });
    expect(markers).toEqual([['none', 'disc'], ['none', 'disc']]);
    await page.close();
  });

  it('fits the welcome screen in the reading area at the default size, without a scroll bar', async () => {
    const page = await real.browser.newPage({ viewport: { width: 1280, height: 850 } });
    await page.goto(`${real.base}/`);
    await page.waitForSelector('#welcome');
    const measure = () => page.evaluate(() => {
      const scroll = document.getElementById('reader-scroll')!;
      const top = scroll.getBoundingClientRect().top;
      const book = document.querySelector('.welcome-book')!.getBoundingClientRect();
      const credit = document.querySelector('.welcome-credit')!.getBoundingClientRect();
      return {
        overflow: scroll.scrollHeight - scroll.clientHeight,
        above: Math.round(book.top + book.height / 2 - 36 - top),
        below: Math.round(scroll.scrollHeight - (credit.bottom - top)),
      };
    });
    expect((await measure()).overflow).toBe(0);
    // A tall window keeps the whole space above; a short one scrolls to the end, space included.
    await page.setViewportSize({ width: 1280, height: 1100 });
    expect((await measure()).above).toBe(72);
    await page.setViewportSize({ width: 1280, height: 600 });
    const short = await measure();
    expect(short.overflow).toBeGreaterThan(0);
    expect(short.below).toBe(30);
    await page.close();
  });
});
