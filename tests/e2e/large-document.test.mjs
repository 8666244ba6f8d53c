// A large document in the real program: its beginning is on screen, readable and scrollable,
// while the rest is still being converted; it ends complete, with every heading in the outline
// and reachable; and a reload shows the loading indicator at once.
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
    docs = await makeFolder({ 'README.md': '# Leia-me\n\nCurto.\n', 'manual.md': text });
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
    await app.driver.executeScript("[...document.querySelectorAll('#outline-links button')].at(-1).click();");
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
});
