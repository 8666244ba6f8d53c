// Find and print in the real program: finding across bold text and in the source view with
// the keys, the look of the marks in both themes, and printing to a PDF file (the host's print
// operation run without its dialog) that holds the document's text, its image and its
// collapsed section, and none of the window around it; while editing, the unsaved draft. A
// cancelled print dialog leaves no print copy and no image of it behind.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import zlib from 'node:zlib';
import { Key } from 'selenium-webdriver';
import { launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage } from './lib/harness.mjs';
import { printToFileFor, printToPdfText, run } from './lib/print-pdf.mjs';

/** A PNG of one flat colour, large enough that the printer keeps it as an image of its own. */
function flatPng(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([0x42, 0x66, 0x4d]))]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}
const PNG = flatPng(40, 30);

const README = [
  '# Guia de impressão',
  '',
  'Um texto com **negr**ito no meio e outro negrito depois.',
  '',
  '![Logotipo](img/logo.png)',
  '',
  '<details><summary>Resumo recolhido</summary>',
  '',
  'Conteúdo escondido da seção recolhida.',
  '',
  '</details>',
  '',
  '## Código',
  '',
  '```js',
  'const total = soma(1, 2);',
  '```',
].join('\n');

const activeMarks = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('mark.reader-match.active')].map((m) => [m.textContent, m.closest('#document, #source').id]);");
const count = (driver) => driver.executeScript("return document.getElementById('find-count').textContent;");

/// The program on a folder with the printing guide, under a display and profile of its own;
/// `prepare` may change the profile before the program starts. Stop it with `stop`.
async function startOnGuide(prepare = () => {}) {
  const display = await startDisplay();
  const profile = await makeProfile();
  prepare(profile);
  const docs = await makeFolder({ 'README.md': README, 'img/logo.png': PNG });
  const app = await launch({ display: display.display, profile, args: [docs.root] });
  await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Guia de impressão'");
  return { display, profile, docs, app };
}

async function stop(session) {
  await session?.app?.quit();
  await session?.profile?.remove();
  await session?.docs?.remove();
  await session?.display?.stop();
}

describe('find and print', () => {
  let session; let app; let docs; let pdfFile;
  before(async () => {
    session = await startOnGuide((profile) => { pdfFile = printToFileFor(profile); });
    ({ app, docs } = session);
  });
  after(() => stop(session));

  it('finds across bold text with Ctrl+F and Enter, then in the raw Markdown, and clears on Escape', async () => {
    const { driver } = app;
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await waitInPage(driver, "document.activeElement?.id === 'find-input'");
    await driver.actions().sendKeys('negrito').perform();
    await waitInPage(driver, "document.getElementById('find-count').textContent === '1 / 2'");
    assert.deepEqual(await activeMarks(driver), [['negr', 'document'], ['ito', 'document']]);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitInPage(driver, "document.getElementById('find-count').textContent === '2 / 2'");
    assert.deepEqual(await activeMarks(driver), [['negrito', 'document']]);
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
    await waitInPage(driver, "document.getElementById('find-count').textContent === '1 / 2'");

    await driver.executeScript("document.getElementById('toggle-source').click();");
    await waitInPage(driver, "document.getElementById('find-count').textContent === '1 / 1'");
    assert.deepEqual(await activeMarks(driver), [['negrito', 'source']]);
    await driver.actions().sendKeys(Key.BACK_SPACE.repeat(7), '**negr**').perform();
    await waitInPage(driver, "document.getElementById('find-count').textContent === '1 / 1' && document.querySelector('#source mark')?.textContent === '**negr**'");

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitInPage(driver, "document.getElementById('find-bar').hidden");
    assert.equal(await driver.executeScript("return document.querySelectorAll('mark').length;"), 0);
    assert.equal(await count(driver), '');
    await driver.executeScript("document.getElementById('toggle-source').click();");
    // The focus goes back to the reading area, whose keys scroll the document.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await waitInPage(driver, "document.activeElement?.id === 'find-input'");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitInPage(driver, "document.getElementById('find-bar').hidden");
    assert.equal(await driver.executeScript('return document.activeElement.id;'), 'reader-scroll');
  });

  it('draws the marks in their colours in both themes, the active one outlined', async () => {
    const { driver } = app;
    for (const theme of ['light', 'dark']) {
      const looks = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        document.documentElement.setAttribute('data-theme', ${JSON.stringify(theme)});
        document.getElementById('find').click();
        const input = document.getElementById('find-input');
        input.value = 'negrito';
        input.dispatchEvent(new Event('input'));
        setTimeout(() => {
          const look = (m) => { const s = getComputedStyle(m); return [s.backgroundColor, s.color, s.outlineStyle, s.outlineWidth, s.outlineColor]; };
          done([look(document.querySelector('mark.reader-match.active')), look(document.querySelector('mark.reader-match:not(.active)'))]);
        }, 400);`);
      assert.deepEqual(looks, [
        ['rgb(243, 185, 85)', 'rgb(62, 51, 24)', 'solid', '2px', 'rgb(172, 113, 20)'],
        ['rgb(247, 223, 161)', 'rgb(62, 51, 24)', 'none', '0px', 'rgb(62, 51, 24)'],
      ], theme);
      await driver.executeScript("document.getElementById('find-close').click();");
    }
  });

  it('prints to PDF the document with its image and collapsed section, without the window', async () => {
    const { driver } = app;
    const text = await printToPdfText(driver, pdfFile);
    for (const expected of ['Guia de impressão', 'negrito no meio', 'Resumo recolhido',
      'Conteúdo escondido da seção recolhida.', 'const total = soma(1, 2);']) {
      assert.ok(text.includes(expected), `${expected} in:\n${text}`);
    }
    for (const chrome of ['Buscar no documento', 'ARQUIVOS', 'KB • Leitura', 'Leitura local', 'README.md']) {
      assert.ok(!text.includes(chrome), `window text ${chrome} printed:\n${text}`);
    }
    const { stdout: images } = await run('pdfimages', ['-list', pdfFile]);
    const rows = images.trim().split('\n').slice(2).map((line) => line.trim().split(/\s+/));
    assert.ok(rows.some((row) => row[3] === '40' && row[4] === '30'), `the 40 × 30 image in:\n${images}`);
    // The copy is gone once the printer has it; the reading view is untouched.
    await waitInPage(driver, "document.getElementById('print-root').childElementCount === 0");
    assert.equal(await driver.executeScript("return document.querySelector('#document details').open;"), false);
  });

  it('prints once when Ctrl+P is pressed twice, dark text on white in the dark theme', async () => {
    const { driver } = app;
    await rm(pdfFile, { force: true });
    await driver.executeScript("document.documentElement.setAttribute('data-theme', 'dark');");
    const before = await driver.executeScript('return window.__printRequests ??= 0;');
    await driver.executeScript(`
      const original = window.fetch;
      window.fetch = (input, init) => {
        if (String(input).endsWith('/ipc/print_document')) window.__printRequests += 1;
        return original(input, init);
      };`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL)
      .keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
    await waitInPage(driver, "window.__printRequests > 0 && document.getElementById('print-document').getAttribute('aria-busy') === 'false'", 30000);
    await sleep(500);
    assert.equal(await driver.executeScript('return window.__printRequests;'), before + 1);
    assert.ok((await readFile(pdfFile)).subarray(0, 5).toString() === '%PDF-');
    const { stdout: page } = await run('pdftoppm', ['-r', '40', '-gray', '-f', '1', '-l', '1', pdfFile], { encoding: 'buffer' });
    const [header] = page.toString('latin1').match(/^P5\s+\d+\s+\d+\s+255\s/);
    const pixels = page.subarray(header.length);
    const white = pixels.filter((value) => value === 255).length / pixels.length;
    assert.ok(white > 0.8, `mostly white paper (${white})`);
    assert.ok(pixels.reduce((darkest, value) => Math.min(darkest, value), 255) < 60, 'dark text');
    await driver.executeScript("document.documentElement.setAttribute('data-theme', 'light');");
  });

  it('prints the draft while editing, not the file on disk', async () => {
    const { driver } = app;
    await driver.executeScript("document.getElementById('edit-document').click();");
    await waitInPage(driver, "document.activeElement?.id === 'editor-input'");
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL)
      .sendKeys(Key.ENTER, Key.ENTER, 'Parágrafo ainda não salvo.').perform();
    await waitInPage(driver, "document.getElementById('editor-state').dataset.dirty === 'true'");
    const text = await printToPdfText(driver, pdfFile);
    assert.ok(text.includes('Parágrafo ainda não salvo.'), `the draft in:\n${text}`);
    assert.ok(text.includes('Guia de impressão'), `the rest of the draft in:\n${text}`);
    for (const chrome of ['Salvar', 'Voltar à leitura', 'Alterações pendentes', 'Prévia']) {
      assert.ok(!text.includes(chrome), `editor text ${chrome} printed:\n${text}`);
    }
    assert.equal(await readFile(`${docs.root}/README.md`, 'utf8'), README);
  });
});

describe('a cancelled print dialog', () => {
  let session; let app;
  before(async () => {
    // The host answers its print dialog with "cancel" without showing it.
    session = await startOnGuide((profile) => { profile.env.VELINOR_PRINT_DIALOG = 'cancel'; });
    ({ app } = session);
  });
  after(() => stop(session));

  it('leaves neither the print copy nor its images behind', async () => {
    const { driver } = app;
    await driver.executeScript(`
      window.__revoked = [];
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.revokeObjectURL = (url) => { window.__revoked.push(url); revoke(url); };
      window.__copyImages = new Set();
      const root = document.getElementById('print-root');
      new MutationObserver(() => {
        for (const image of root.querySelectorAll('img')) window.__copyImages.add(image.src);
      }).observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ['src'] });
      document.getElementById('print-document').click();`);
    await waitInPage(driver, "window.__copyImages.size > 0 && document.getElementById('print-document').getAttribute('aria-busy') === 'false'", 30000);
    const { images, revoked, children } = await driver.executeScript(`return {
      images: [...window.__copyImages].filter((url) => url.startsWith('blob:')), revoked: window.__revoked,
      children: document.getElementById('print-root').childElementCount };`);
    assert.equal(images.length, 1, 'the image of the copy');
    assert.deepEqual({ children, revoked: images.filter((url) => revoked.includes(url)) }, { children: 0, revoked: images });
    assert.equal(await driver.executeScript("return document.getElementById('toast').hidden;"), true, 'no message');
  });
});
