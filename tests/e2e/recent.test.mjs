// The recent folders in the real program: started without a path it reopens the folder opened
// last, on the document read last and at the place the reader left; the welcome screen lists
// the folders, shows one that is gone as such, removes it, and opens another.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { launch, makeFolder, makeProfile, startDisplay, waitInPage } from './lib/harness.mjs';

const long = `# Longo\n\n${Array.from({ length: 300 }, (_, i) => `Parágrafo ${i}.`).join('\n\n')}\n`;

describe('recent folders', () => {
  let display; let profile; let docs; let other; let app;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const click = async (css) => (await driver().findElement({ css })).click();
  const heading = (title) => waitInPage(driver(),
    `document.getElementById('reader-scroll')?.hidden === false && document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}`);
  const recentItems = () => script(`return [...document.querySelectorAll('#recent-welcome-list > li')]
    .map((item) => [item.querySelector('.recent-open').firstChild.textContent, item.dataset.missing]);`);

  async function start(args = []) {
    app = await launch({ display: display.display, profile, args });
  }
  async function stop() {
    await app.quit();
    app = undefined;
  }

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({ 'README.md': '# Guia\n', 'guias/longo.md': long });
    other = await makeFolder({ 'README.md': '# Outra\n' });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await other?.remove();
    await display?.stop();
  });

  it('started without a path, reopens the last folder on its last document and place', async () => {
    await start([docs.root]);
    await heading('Guia');
    await click('#file-tree details[data-path="guias"] > summary');
    await waitInPage(driver(), "document.querySelector('#file-tree button[data-path=\"guias/longo.md\"]')");
    await click('#file-tree button[data-path="guias/longo.md"]');
    await heading('Longo');
    const scrolled = await script("document.getElementById('reader-scroll').scrollTop = 1500; return performance.now();");
    // The place goes to the native side after the pause that follows the scroll.
    await waitInPage(driver(), `window.__velinorAutomation.calls.some(([url, started]) => url.endsWith('/ipc/remember_place') && started > ${scrolled})`);
    await stop();

    await start();
    await heading('Longo');
    await waitInPage(driver(), "Math.abs(document.getElementById('reader-scroll').scrollTop - 1500) < 2");
    assert.equal(await script("return document.getElementById('workspace-name').title;"), docs.root);
    await stop();
  });

  it('lists the folders on the welcome screen; one that is gone is shown as such, removed, and another opened', async () => {
    await start([other.root]);
    await heading('Outra');
    await stop();
    await rm(other.root, { recursive: true, force: true });

    // The last folder is gone: the welcome screen, with the list.
    await start();
    await waitInPage(driver(), "document.getElementById('recent-welcome').hidden === false");
    assert.deepEqual(await recentItems(), [[path.basename(other.root), 'true'], [path.basename(docs.root), 'false']]);
    assert.match(await script("return document.querySelector('#recent-welcome-list > li').textContent;"), /Pasta não encontrada/);
    await click('#recent-welcome-list > li:first-child .recent-forget');
    await waitInPage(driver(), "document.querySelectorAll('#recent-welcome-list > li').length === 1");
    await click('#recent-welcome-list > li:first-child button.recent-open');
    await heading('Longo');
    assert.equal(await script("return document.getElementById('workspace-name').title;"), docs.root);
  });
});
