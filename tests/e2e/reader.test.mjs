// The reader as a user meets it, in the real program: the start-up folder and its README, the
// tree and its pages, documents, links and anchors, back and forward, images from the folder
// and the placeholder, a drop of several files, and the close request answered by the page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  launch, makeFolder, makeProfile, readJson, requestClose, showing, startDisplay, waitInPage,
} from './lib/harness.mjs';

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
  + '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5f6d5d90000000049454e44ae426082', 'hex');
const filler = Array.from({ length: 120 }, (_, i) => `Parágrafo ${i} de enchimento para rolar.`).join('\n\n');
// Blocks of very different heights, so that no size guessed before layout is right.
const longText = Array.from({ length: 400 }, (_, i) => (i % 7 === 0
  ? `- item ${i}\n- outro\n- mais um`
  : `Parágrafo ${i}: ${'palavras que quebram a linha '.repeat(i % 5 * 12 + 1)}`)).join('\n\n');


describe('reader', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    const files = {
      'README.md': `# Guia\n\nVeja [o outro](outro.md) e [os detalhes](#detalhes).\n\n`
        + `![logo](img/logo.png)\n\n![falta](img/nada.png)\n\n${filler}\n\n## Detalhes\n\n${filler}\n`,
      'outro.md': '# Outro\n\nVoltar ao [guia](README.md). Ir ao [alvo](longo.md#alvo).\n',
      'longo.md': `# Longo\n\n${longText}\n\n## Alvo\n\n${longText}\n`,
      'b.md': '# B\n', 'c.md': '# C\n',
      'notas.md': '---\ntitle: Notas\ntags: [a, b]\n---\n# Notas\n\n> [!WARNING]\n> Faça backup.\n\n## Fim\n',
      'img/logo.png': PNG,
    };
    for (let i = 0; i < 205; i++) files[`muitos/doc-${String(i).padStart(3, '0')}.md`] = `# Documento ${i}\n`;
    docs = await makeFolder(files);
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await showing(app, 'Guia');
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('opens the folder given at start-up with its README', async () => {
    assert.equal(await app.driver.executeScript("return document.getElementById('workspace-name').textContent;"),
      path.basename(docs.root));
    const entries = await app.driver.executeScript(
      "return [...document.querySelectorAll('#file-tree > ul > li')].map((li) => li.textContent.trim());");
    for (const name of ['muitos', 'README.md', 'outro.md', 'b.md']) {
      assert.ok(entries.includes(name), `${name} in ${JSON.stringify(entries)}`);
    }
    assert.ok(!entries.includes('img'), `a folder with no document is left out: ${JSON.stringify(entries)}`);
  });

  it('shows images from the folder and the placeholder for a missing one', async () => {
    const image = await waitInPage(app.driver, `(() => {
      const img = document.querySelector('#document img');
      const fallback = document.querySelector('#document .image-fallback');
      return img && img.complete && img.naturalWidth > 0 && fallback
        ? { src: img.src.slice(0, 5), width: img.naturalWidth, fallback: fallback.textContent, title: fallback.title } : null;
    })()`);
    assert.deepEqual(image, { src: 'blob:', width: 1, fallback: 'Imagem indisponível: falta', title: 'img/nada.png' });
  });

  it('follows an anchor within the document', async () => {
    await app.driver.executeScript(
      "document.querySelector('#document a[href=\"#detalhes\"]').click();");
    await waitInPage(app.driver, `(() => {
      const heading = document.getElementById('doc-heading-detalhes');
      const view = document.getElementById('reader-scroll').getBoundingClientRect();
      const top = heading.getBoundingClientRect().top;
      return top >= view.top - 2 && top < view.top + view.height / 2;
    })()`);
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/');
  });

  it('follows a link to another document, and goes back and forward', async () => {
    await app.driver.executeScript("document.querySelector('#document a[href=\"outro.md\"]').click();");
    await showing(app, 'Outro');
    await app.driver.executeScript("document.getElementById('back').click();");
    await showing(app, 'Guia');
    await app.driver.executeScript("document.getElementById('forward').click();");
    await showing(app, 'Outro');
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/');
  });

  it('shows front matter as a table outside the outline, and alerts with their icon in either theme', async () => {
    await app.driver.executeScript("document.querySelector('#file-tree button[data-path=\"notas.md\"]').click();");
    await showing(app, 'Notas');
    const seen = await app.driver.executeScript(`
      const title = document.querySelector('#document .markdown-alert-warning .markdown-alert-title');
      const look = () => {
        const icon = getComputedStyle(title, '::before');
        return [getComputedStyle(title).color, icon.maskImage || icon.webkitMaskImage, icon.width];
      };
      const light = look();
      document.documentElement.dataset.theme = 'dark';
      const dark = look();
      document.documentElement.dataset.theme = 'light';
      return {
        fields: [...document.querySelectorAll('#document table.front-matter th')].map((th) => th.textContent),
        outline: [...document.querySelectorAll('#outline-links button')].map((a) => a.textContent.trim()),
        title: title.textContent, light, dark,
      };`);
    assert.deepEqual(seen.fields, ['title', 'tags']);
    assert.deepEqual(seen.outline, ['Notas', 'Fim']);
    assert.equal(seen.title, 'Aviso');
    assert.match(seen.light[1], /^url\("data:image\/svg\+xml/);
    assert.notEqual(seen.light[2], '0px');
    assert.notEqual(seen.light[0], seen.dark[0], 'the alert colour follows the theme');
  });

  it('lists a large folder page by page and opens a document from the tree', async () => {
    await app.driver.executeScript("document.querySelector('#file-tree details[data-path=\"muitos\"] > summary').click();");
    const more = await waitInPage(app.driver,
      "document.querySelector('#file-tree details[data-path=\"muitos\"] .load-more')?.textContent");
    assert.equal(more, 'Carregar mais (200 de 205)');
    await app.driver.executeScript("document.querySelector('#file-tree details[data-path=\"muitos\"] .load-more').click();");
    await waitInPage(app.driver,
      "document.querySelectorAll('#file-tree details[data-path=\"muitos\"] button.file-entry').length === 205");
    await app.driver.executeScript("document.querySelector('#file-tree button[data-path=\"muitos/doc-204.md\"]').click();");
    await showing(app, 'Documento 204');
    assert.equal(await app.driver.executeScript(
      "return document.querySelector('#file-tree button.selected')?.dataset.path;"), 'muitos/doc-204.md');
  });

  it('opens a long document at an anchor, which stays put while the rest is laid out', async () => {
    await app.driver.executeScript("document.querySelector('#file-tree button[data-path=\"outro.md\"]').click();");
    await showing(app, 'Outro');
    await app.driver.executeScript("document.querySelector('#document a[href=\"longo.md#alvo\"]').click();");
    await showing(app, 'Longo');
    const offset = `(() => document.getElementById('doc-heading-alvo').getBoundingClientRect().top
      - document.getElementById('reader-scroll').getBoundingClientRect().top)()`;
    await waitInPage(app.driver, "!document.getElementById('document').classList.contains('deferred-layout')"
      + " && !document.getElementById('reader-scroll').hasAttribute('aria-busy')");
    const settled = await app.driver.executeScript(`return ${offset};`);
    assert.ok(settled >= 0 && settled < 120, `the heading sits ${settled} px below the top of the view`);
    // Scrolling up moves the text by exactly as much: nothing above was left to be measured.
    const moved = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroll = document.getElementById('reader-scroll');
      const before = ${offset};
      scroll.scrollTo({ top: scroll.scrollTop - 3000, behavior: 'instant' });
      requestAnimationFrame(() => requestAnimationFrame(() => done(${offset} - before)));`);
    assert.ok(Math.abs(moved - 3000) <= 1, `moved ${moved} px`);
  });

  it('opens the first of several dropped files', async () => {
    await app.driver.executeScript(
      "window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: 'drop', paths: arguments[0] });",
      [path.join(docs.root, 'b.md'), path.join(docs.root, 'c.md')]);
    await showing(app, 'B');
  });

  it('closes on the window\'s close request once the page has nothing to ask, and keeps the window state', async () => {
    // The page has nothing to ask and closes the window at once.
    await requestClose(app.driver);
    assert.ok(await app.exited(), 'the program should end');
    const saved = await readJson(profile.windowStateFile);
    assert.deepEqual([saved.main.width, saved.main.height], [1280, 850]);
  });
});
