// Where the reading view stands and what the keyboard reaches, in the real program: a document
// opened from the tree starts at its top whatever the previous one showed, while F5, going back
// and forward and zooming keep the reader's place (and F5 the tree's open folders); a link to
// another document's heading puts it where a link within the document does; a file that
// cannot be written says so; the reading area takes the keys that scroll; and "Carregar mais"
// keeps the focus in the tree.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmod } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage } from './lib/harness.mjs';

// Blocks of very different heights, so that no size guessed before layout is right.
const longText = (tag) => Array.from({ length: 300 }, (_, i) => (i % 7 === 0
  ? `- ${tag} item ${i}\n- outro\n- mais um`
  : `Parágrafo ${tag} ${i}: ${'palavras que quebram a linha '.repeat(i % 5 * 12 + 1)}`)).join('\n\n');

const files = {
  'README.md': `# Início\n\n${longText('a')}\n`,
  'longo.md': `# Longo\n\n[Ir ao alvo](#alvo)\n\n${longText('b')}\n\n## Alvo\n\n${longText('c')}\n`,
  'outro.md': `# Outro\n\n${longText('d')}\n\n[Para o alvo](longo.md#alvo)\n`,
  'curto.md': '# Curto\n\nSem links, só texto.\n',
  'protegido.md': '# Protegido\n\nNinguém grava aqui.\n',
};
for (let i = 0; i < 205; i++) files[`muitos/doc-${String(i).padStart(3, '0')}.md`] = `# Documento ${i}\n`;

const SCROLL = "document.getElementById('reader-scroll')";
const HEADING_OFFSET = `(() => document.getElementById('doc-heading-alvo').getBoundingClientRect().top
  - ${SCROLL}.getBoundingClientRect().top)()`;

/** Runs `action` and waits until it showed `title` anew, fully laid out, with its scroll position
 * no longer moving; resolves with that position. */
async function settledOn(driver, title, action) {
  await driver.executeScript("window.lastShown = document.querySelector('#document h1');");
  await action();
  await waitInPage(driver, `document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}
    && document.querySelector('#document h1') !== window.lastShown
    && !document.getElementById('document').classList.contains('deferred-layout')`);
  let last = null;
  for (let same = 0; same < 4;) {
    await sleep(150);
    const now = await driver.executeScript(`return ${SCROLL}.scrollTop;`);
    same = now === last ? same + 1 : 0;
    last = now;
  }
  return last;
}

/** The start of the text of the block at the top of the view, and how far its top sits above the view's. */
const TOP_BLOCK = `(() => {
  const top = ${SCROLL}.getBoundingClientRect().top;
  const blocks = [...document.querySelectorAll('#document > *')]
    .flatMap((child) => (child.localName === 'velinor-part' ? [...child.children] : [child]));
  const block = blocks.find((b) => b.getBoundingClientRect().bottom > top + 1);
  return block ? { text: block.textContent.slice(0, 80), offset: block.getBoundingClientRect().top - top } : null;
})()`;
const topBlock = (driver) => driver.executeScript(`return ${TOP_BLOCK};`);
/** The same block at the top of the view, as far above it to within a pixel or two. */
async function assertSamePlace(driver, place, what) {
  const now = await topBlock(driver);
  assert.equal(now?.text, place.text, what);
  assert.ok(Math.abs(now.offset - place.offset) <= 2, `${what}: ${now.offset} px, was ${place.offset} px`);
}

const click = (driver, selector) => driver.executeScript(`document.querySelector(${JSON.stringify(selector)}).click();`);
const scrollDown = (driver, top) => driver.executeScript(`${SCROLL}.scrollTo({ top: ${top}, behavior: 'instant' });`);
const activeId = (driver) => driver.executeScript(
  'const a = document.activeElement; return a === document.body ? "body" : a.id || a.dataset.path || a.className;');
const press = (driver, ...keys) => driver.actions({ async: true }).sendKeys(...keys).perform();

describe('reading position and keyboard', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder(files);
    await chmod(path.join(docs.root, 'protegido.md'), 0o444);
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await settledOn(app.driver, 'Início', async () => {});
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('scrolls the document at start-up with the keyboard', async () => {
    assert.equal(await activeId(app.driver), 'reader-scroll');
    assert.equal(await app.driver.executeScript(`return ${SCROLL}.matches(':focus-visible');`), false,
      'no ring around the whole reading area at start-up');
    await press(app.driver, Key.PAGE_DOWN);
    await waitInPage(app.driver, `${SCROLL}.scrollTop > 200`);
  });

  it('starts a document opened from the tree at its top, and keeps the place on F5, back and forward', async () => {
    const { driver } = app;
    await scrollDown(driver, 5000);
    assert.equal(await settledOn(driver, 'Longo', () => click(driver, '#file-tree button[data-path="longo.md"]')), 0,
      'opened from the tree');
    await scrollDown(driver, 6000);
    const longPlace = await topBlock(driver);
    await settledOn(driver, 'Longo', () => press(driver, Key.F5));
    await assertSamePlace(driver, longPlace, 'the same block at the top after F5');

    await settledOn(driver, 'Outro', () => click(driver, '#file-tree button[data-path="outro.md"]'));
    await scrollDown(driver, 4000);
    const otherPlace = await topBlock(driver);
    const back = await settledOn(driver, 'Longo', () => click(driver, '#back'));
    assert.ok(back > 5000, `gone back to ${back}, not to the top`);
    await assertSamePlace(driver, longPlace, 'the same block at the top going back');
    await settledOn(driver, 'Outro',
      () => driver.actions({ async: true }).keyDown(Key.ALT).sendKeys(Key.ARROW_RIGHT).keyUp(Key.ALT).perform());
    await assertSamePlace(driver, otherPlace, 'the same block at the top going forward');
  });

  it('keeps the block at the top of the view when zooming', async () => {
    const { driver } = app;
    await settledOn(driver, 'Longo', () => click(driver, '#file-tree button[data-path="longo.md"]'));
    await scrollDown(driver, 9000);
    const place = await topBlock(driver);
    const zoomed = async (keys, size) => {
      await driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys(keys).keyUp(Key.CONTROL).perform();
      await waitInPage(driver, `document.getElementById('zoom-reset').textContent === ${JSON.stringify(size)}`);
      await sleep(300);
      return assertSamePlace(driver, place, `zoomed to ${size}`);
    };
    await zoomed('=', '110%');
    await zoomed('=', '120%');
    await zoomed('-', '110%');
    await zoomed('0', '100%');
  });

  it('keeps the tree\'s open folders on F5', async () => {
    const { driver } = app;
    await click(driver, '#file-tree details[data-path="muitos"] > summary');
    await waitInPage(driver, "document.querySelectorAll('#file-tree details[data-path=\"muitos\"] button.file-entry').length === 200");
    await settledOn(driver, 'Longo', () => press(driver, Key.F5));
    await sleep(500);
    assert.deepEqual(await driver.executeScript(`const folder = document.querySelector('#file-tree details[data-path="muitos"]');
      return [folder.open, folder.querySelectorAll('button.file-entry').length];`), [true, 200]);
    await click(driver, '#file-tree details[data-path="muitos"] > summary');
  });

  it('says "somente leitura" only of a file that cannot be written, whose "Editar" is off with the reason', async () => {
    const { driver } = app;
    const state = () => driver.executeScript(`const edit = document.getElementById('edit-document');
      return [document.getElementById('status-text').textContent.replace(/^.* KB • /, ''), edit.disabled, edit.title];`);
    assert.deepEqual(await state(), ['Leitura', false, '']);
    await settledOn(driver, 'Protegido', () => click(driver, '#file-tree button[data-path="protegido.md"]'));
    assert.deepEqual(await state(),
      ['Leitura • somente leitura', true, 'Este arquivo é somente leitura: o sistema não permite gravá-lo.']);
    assert.equal(await driver.executeScript("return document.querySelector('.sidebar-bottom > span:last-of-type').textContent;"),
      'Leitura');
  });

  it('puts another document\'s heading where a link within the document puts it, also going back', async () => {
    const { driver } = app;
    await settledOn(driver, 'Longo', () => click(driver, '#file-tree button[data-path="longo.md"]'));
    await click(driver, '#document a[href="#alvo"]');
    await waitInPage(driver, `Math.abs(${HEADING_OFFSET}) < 200`);
    await sleep(1500);
    const within = Math.round(await driver.executeScript(`return ${HEADING_OFFSET};`));

    await settledOn(driver, 'Outro', () => click(driver, '#file-tree button[data-path="outro.md"]'));
    await settledOn(driver, 'Longo', () => click(driver, '#document a[href="longo.md#alvo"]'));
    assert.ok(Math.abs(await driver.executeScript(`return ${HEADING_OFFSET};`) - within) <= 5,
      `the heading sits ${await driver.executeScript(`return ${HEADING_OFFSET};`)} px down, ${within} px within the document`);

    await settledOn(driver, 'Outro', () => click(driver, '#back'));
    await settledOn(driver, 'Longo', () => click(driver, '#forward'));
    assert.ok(Math.abs(await driver.executeScript(`return ${HEADING_OFFSET};`) - within) <= 5, 'after going forward');
  });

  it('scrolls a document opened from the tree with Enter by keyboard, and reaches one without links with Tab', async () => {
    const { driver } = app;
    await driver.executeScript("document.querySelector('#file-tree button[data-path=\"outro.md\"]').focus();");
    await settledOn(driver, 'Outro', () => press(driver, Key.ENTER));
    const tree = "document.getElementById('file-tree').scrollTop";
    for (const key of [Key.PAGE_DOWN, Key.SPACE, Key.ARROW_DOWN]) {
      const before = await driver.executeScript(`return ${SCROLL}.scrollTop;`);
      await press(driver, key);
      await waitInPage(driver, `${SCROLL}.scrollTop > ${before}`);
    }
    assert.equal(await driver.executeScript(`return ${tree};`), 0);

    await settledOn(driver, 'Curto', () => click(driver, '#file-tree button[data-path="curto.md"]'));
    // Backwards from the first control after the reading area.
    await driver.executeScript("document.getElementById('about-footer').focus();");
    await driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await activeId(driver), 'reader-scroll');
    assert.equal(await driver.executeScript(`return ${SCROLL}.matches(':focus-visible');`), true);
  });

  it('selects the document\'s text alone with Ctrl+A in the reading area', async () => {
    const { driver } = app;
    await driver.executeScript(`${SCROLL}.focus();`);
    await driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    const selected = await driver.executeScript(`const s = getSelection();
      return [s.containsNode(document.getElementById('document'), true), s.containsNode(document.getElementById('file-tree'), true),
        s.toString().length > 0 && s.getRangeAt(0).commonAncestorContainer === document.getElementById('document')];`);
    assert.deepEqual(selected, [true, false, true]);
    await driver.executeScript('getSelection().removeAllRanges();');
  });

  it('keeps the focus in the tree after "Carregar mais", on the first new entry', async () => {
    const { driver } = app;
    await click(driver, '#file-tree details[data-path="muitos"] > summary');
    await waitInPage(driver, "document.querySelector('#file-tree details[data-path=\"muitos\"] .load-more')");
    await driver.executeScript("document.querySelector('#file-tree details[data-path=\"muitos\"] .load-more').focus();");
    await press(driver, Key.ENTER);
    await waitInPage(driver,
      "document.querySelectorAll('#file-tree details[data-path=\"muitos\"] button.file-entry').length === 205");
    assert.equal(await activeId(driver), 'muitos/doc-200.md');
  });

  it('walks the tree as one Tab stop: arrows, Left and Right on folders, type-ahead and Enter', async () => {
    const { driver } = app;
    const entry = () => driver.executeScript(`const a = document.activeElement;
      return document.getElementById('file-tree').contains(a) ? a.dataset.path ?? a.parentElement.dataset.path : null;`);
    await settledOn(driver, 'Curto', () => click(driver, '#file-tree button[data-path="curto.md"]'));
    await driver.executeScript("document.querySelector('#file-tree button[data-path=\"curto.md\"]').focus();");
    await press(driver, Key.TAB);
    assert.equal(await entry(), null, 'one Tab leaves the tree');
    await driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await entry(), 'curto.md', 'and Shift+Tab comes back to the document on screen');

    const steps = [
      [Key.HOME, 'muitos'], [Key.ARROW_LEFT, 'muitos'], [Key.ARROW_DOWN, 'curto.md'], [Key.ARROW_UP, 'muitos'],
      [Key.ARROW_RIGHT, 'muitos'], [Key.ARROW_RIGHT, 'muitos/doc-000.md'], [Key.ARROW_LEFT, 'muitos'],
      [Key.ARROW_LEFT, 'muitos'], [Key.END, 'README.md'], ['l', 'longo.md'],
    ];
    const seen = [];
    for (const [key] of steps) {
      await press(driver, key);
      seen.push([key, await entry()]);
    }
    assert.deepEqual(seen, steps);
    assert.equal(await driver.executeScript("return document.querySelector('#file-tree details[data-path=\"muitos\"]').open;"), false);
    await settledOn(driver, 'Longo', () => press(driver, Key.ENTER));
  });
});
