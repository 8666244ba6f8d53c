// A large document in the real program: its beginning is on screen, readable and scrollable,
// while the rest is still being converted; it ends complete, with every heading in the outline
// and reachable, its parts spaced as the same blocks shown whole; and a reload shows the
// loading indicator at once.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { corpusDir, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage } from './lib/harness.mjs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const BUSY = "document.getElementById('reader-scroll').getAttribute('aria-busy') === 'true'";
const LOADING = "!document.getElementById('loading').hidden";

describe('a large document', () => {
  let display; let profile; let app; let docs; let shownFirst;
  before(async () => {
    const manual = await readFile(path.join(corpusDir, 'large-markdown', 'rclone-MANUAL.md'), 'utf8');
    const text = `# Manual grande\n\n${manual}`;
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({
      'README.md': '# Leia-me\n\nCurto.\n',
      'manual.md': text,
      // One paragraph of 500 000 emphasised letters, between two ordinary ones.
      'enfase.md': `# Ênfase\n\nAntes.\n\n${'*a*a'.repeat(250_000)}\n\nDepois.\n`,
    });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Leia-me'");
    await app.driver.manage().setTimeouts({ script: 240000 });
  });
  after(async () => {
    await app?.quit();
    await docs?.remove();
    await profile?.remove();
    await display?.stop();
  });

  it('shows its beginning while the rest is converted, and can be scrolled meanwhile', async () => {
    await app.driver.executeScript("document.querySelector('#file-tree button.file-entry[data-path=\"manual.md\"]').click();");
    await waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === 'Manual grande' && ${BUSY} && ${LOADING}`, 60000);
    shownFirst = await app.driver.executeScript("return document.querySelectorAll('#document [id^=\"doc-heading-\"]').length;");
    // The page answers while it loads: a scroll made now lands.
    const scrolled = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroll = document.getElementById('reader-scroll');
      scroll.scrollTo({ top: 300, behavior: 'instant' });
      requestAnimationFrame(() => done(scroll.scrollTop));`);
    assert.equal(scrolled, 300);
  });

  it('ends complete: every heading in the document and the outline, the last one reachable', async () => {
    await waitInPage(app.driver, `!(${BUSY}) && document.getElementById('loading').hidden`, 240000);
    const counts = await app.driver.executeScript(`return [
      document.querySelectorAll('#document :is(h1, h2, h3, h4, h5, h6)').length,
      document.querySelectorAll('#outline-links button').length,
      new Set([...document.querySelectorAll('#document [id^="doc-heading-"]')].map((h) => h.id)).size];`);
    // Thousands of headings, all of them in the outline with ids of their own, where only the
    // first few were there when the beginning was shown.
    assert.ok(counts[0] > 3000 && shownFirst < counts[0] / 10, `${shownFirst} headings at first, ${counts[0]} at the end`);
    assert.deepEqual(counts, [counts[0], counts[0], counts[0]]);
    // The scroll position the user left during the load is kept.
    assert.equal(await app.driver.executeScript("return document.getElementById('reader-scroll').scrollTop;"), 300);
    // Chosen in the outline panel just shown, as a reader would.
    await app.driver.executeScript(`document.getElementById('toggle-outline').click();
      [...document.querySelectorAll('#outline-links button')].at(-1).click();`);
    // The last heading comes into view (at the top, or as low as the end of the text lets it).
    await waitInPage(app.driver, `(() => {
      const last = [...document.querySelectorAll('#document :is(h1, h2, h3, h4, h5, h6)')].at(-1).getBoundingClientRect();
      const view = document.getElementById('reader-scroll').getBoundingClientRect();
      return document.getElementById('reader-scroll').scrollTop > 300 && last.top >= view.top - 2 && last.bottom <= view.bottom + 2;
    })()`);
  });

  it('shows the loading indicator at once on reload', async () => {
    await app.driver.executeScript("document.getElementById('reader-scroll').focus();");
    await app.driver.actions({ async: true }).sendKeys(Key.F5).perform();
    const seen = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => done(!document.getElementById('loading').hidden));`);
    assert.equal(seen, true);
    await waitInPage(app.driver, `!(${BUSY}) && document.querySelector('#document h1')?.textContent === 'Manual grande'`, 240000);
    await sleep(100);
  });

  it('keeps the text in view still while the parts above it are laid out', async () => {
    // Far down at once, past parts that hold estimated heights until they come near the view.
    await app.driver.executeScript(`const entries = document.querySelectorAll('#outline-links button');
      entries[Math.floor(entries.length * 0.8)].click();`);
    const steps = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroll = document.getElementById('reader-scroll');
      const frames = (n) => new Promise((resolve) => {
        const step = () => (n-- > 0 ? requestAnimationFrame(step) : resolve());
        step();
      });
      (async () => {
        await frames(3);
        const moves = [];
        for (let i = 0; i < 40; i++) {
          const top = scroll.getBoundingClientRect().top;
          // A block the reader sees: in a part laid out, not one still holding its estimate.
          const laidOut = (part) => Math.abs(part.getBoundingClientRect().height
            - parseFloat(part.style.containIntrinsicSize.split(' ').at(-1))) >= 1;
          const block = [...document.querySelectorAll('#document > velinor-part > *')]
            .find((b) => b.getBoundingClientRect().top >= top && laidOut(b.parentElement));
          const before = block.getBoundingClientRect().top;
          scroll.scrollBy({ top: -scroll.clientHeight, behavior: 'instant' });
          await frames(3);
          moves.push(Math.round(block.getBoundingClientRect().top - before));
        }
        return { moves, height: scroll.clientHeight };
      })().then(done);`);
    // Each step up moves the text by the step (to the pixel the view scrolls by).
    assert.deepEqual(steps.moves.filter((move) => Math.abs(move - steps.height) > 1), []);
  });

  it('places the parts with the spacing their blocks have when shown whole, none over another', async () => {
    const gaps = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const doc = document.getElementById('document');
        // Every part laid out, as scrolling through the document would.
        const laidOut = document.createElement('style');
        laidOut.textContent = 'velinor-part { content-visibility: visible; contain: layout style paint; }';
        document.head.append(laidOut);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        // The same blocks in one container, as a document shown whole has them.
        const whole = document.createElement('div');
        whole.className = doc.className;
        whole.style.fontSize = getComputedStyle(doc).fontSize;
        whole.append(...[...doc.querySelectorAll(':scope > velinor-part > *')].map((block) => block.cloneNode(true)));
        doc.after(whole);
        const parts = [...doc.children];
        const found = [];
        let index = 0;
        for (const part of parts.slice(0, -1)) {
          index += part.children.length;
          const last = part.lastElementChild;
          const next = part.nextElementSibling.firstElementChild;
          // Shown whole, the engine puts the block after one that scrolls sideways over its
          // scroll bar; in parts, such a block keeps its bar in the flow (checked below).
          if (last.scrollWidth > last.clientWidth) continue;
          found.push([
            next.getBoundingClientRect().top - last.getBoundingClientRect().bottom,
            whole.children[index].getBoundingClientRect().top - whole.children[index - 1].getBoundingClientRect().bottom,
          ]);
        }
        whole.remove();
        // No block overlaps the one before it, also after a block that scrolls sideways.
        const blocks = [...doc.querySelectorAll(':scope > velinor-part > *')];
        const overlapping = blocks.slice(1).filter((block, i) => block.getBoundingClientRect().top
          < blocks[i].getBoundingClientRect().bottom - 0.5).map((block) => block.outerHTML.slice(0, 60));
        laidOut.remove();
        return { parts: parts.length, found, overlapping };
      })().then(done);`);
    assert.ok(gaps.parts > 50, `${gaps.parts} parts`);
    // Equal but for where a fraction of a pixel falls.
    const apart = gaps.found.filter(([inParts, shownWhole]) => Math.abs(inParts - shownWhole) >= 1);
    assert.deepEqual(apart, []);
    assert.deepEqual(gaps.overlapping, []);
  });

  it('shows a paragraph too large to lay out as its text, after a notice, and the rest formatted', async () => {
    await app.driver.executeScript("document.querySelector('#file-tree button.file-entry[data-path=\"enfase.md\"]').click();");
    await waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === 'Ênfase' && !(${BUSY})`, 120000);
    const shown = await app.driver.executeScript(`const doc = document.getElementById('document');
      const text = doc.querySelector('pre.block-as-text-source');
      return [doc.querySelector('.block-as-text-notice')?.textContent, text?.textContent.length, doc.querySelectorAll('em').length,
        [...doc.querySelectorAll('p')].map((p) => p.textContent).filter((t) => t === 'Antes.' || t === 'Depois.'),
        text === null ? 0 : text.scrollWidth - text.clientWidth, text?.childNodes.length];`);
    // Wrapped, and in one text node: over the parser's 64 KiB pieces the engine lays it out 15 times slower.
    assert.deepEqual(shown, [
      'Este bloco é grande demais para ser exibido formatado e aparece como texto simples.', 1_000_000, 0, ['Antes.', 'Depois.'], 0, 1,
    ]);
  });
});
