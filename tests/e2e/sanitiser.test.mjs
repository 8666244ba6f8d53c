// Hostile documents in the real engine: a README holding every payload of the DOMPurify
// fixtures and of the XSS payload lists is opened, and nothing in it runs. The page hook that
// exists under --automation records every dialog call, script error and content-policy
// violation.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import {
  corpusDir, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage,
} from './lib/harness.mjs';

async function hostileDocument() {
  const fixtures = JSON.parse(await readFile(path.join(corpusDir, 'dompurify-fixtures/expect.json'), 'utf8'));
  const lists = path.join(corpusDir, 'xss-payloads/payloadsallthethings/intruders');
  const payloads = new Set();
  for (const file of (await readdir(lists)).sort()) {
    for (const line of (await readFile(path.join(lists, file), 'utf8')).split('\n')) {
      if (line.trim()) payloads.add(line.trim());
    }
  }
  const markdown = path.join(corpusDir, 'xss-payloads/payloadsallthethings/markdown');
  const articles = [];
  for (const file of (await readdir(markdown)).sort()) articles.push(await readFile(path.join(markdown, file), 'utf8'));
  // Each payload as raw HTML of its own block, then inline in a paragraph, then the
  // payload documents themselves.
  return ['# Cargas hostis', '',
    ...fixtures.map((f) => `${f.payload}\n`),
    ...[...payloads].map((p) => `${p}\n`),
    ...[...payloads].map((p) => `Texto antes ${p} texto depois.\n`),
    ...articles, ''].join('\n');
}

describe('sanitiser in the real engine', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({ 'README.md': await hostileDocument() });
    app = await launch({ display: display.display, profile, args: [docs.root] });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('runs none of the payloads', async () => {
    // The document is rendered as one piece: its first heading means all of it is on screen.
    // (A payload may open a raw HTML block that runs to the end, so no later marker is safe.)
    const outcome = await waitInPage(app.driver, `document.getElementById('doc-heading-cargas-hostis') ? 'shown'
      : document.getElementById('toast-text')?.textContent || null`, 120000);
    assert.equal(outcome, 'shown', `the hostile document was not shown; the page said: ${outcome}`);
    await sleep(2000);  // timers and image errors a payload may have set up
    // Move the pointer over the document and hover what it holds: payloads waiting for
    // mouse events must not fire either.
    await app.driver.executeScript(`
      for (const el of document.querySelectorAll('#document *')) {
        for (const type of ['mouseover', 'mouseenter', 'focus', 'animationstart']) el.dispatchEvent(new Event(type));
      }`);
    await sleep(500);
    const probe = await app.driver.executeScript('return window.__velinorAutomation;');
    assert.deepEqual(probe.executions, []);
    assert.deepEqual(probe.violations.filter((v) => v.startsWith('script-src')), []);
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/');
    const live = await app.driver.executeScript(`
      const root = document.getElementById('document');
      return {
        scripts: root.querySelectorAll('script, iframe, object, embed, frame, base, form, meta').length,
        handlers: [...root.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name))
          .filter((name) => name.startsWith('on')).length,
        javascriptLinks: [...root.querySelectorAll('[href], [src], [action], [formaction], [xlink\\\\:href]')]
          .filter((el) => /^\\s*(javascript|vbscript|data:text\\/html)/i.test(
            el.getAttribute('href') ?? el.getAttribute('src') ?? el.getAttribute('action') ?? '')).length,
      };`);
    assert.deepEqual(live, { scripts: 0, handlers: 0, javascriptLinks: 0 });
  });
});
