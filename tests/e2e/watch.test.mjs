// Following the disk in the real program: another process rewrites the document being read
// (the view reloads with the same block at the top and the same details open), rewrites the
// document being edited (the draft stays, the editor says so, saving meets the conflict), and
// adds and removes files (the tree follows, keeping what is expanded).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { EDITOR_TEXT, launch, makeFolder, makeProfile, startDisplay, waitInPage } from './lib/harness.mjs';

const paragraphs = (from, to, tag = '') =>
  Array.from({ length: to - from }, (_, i) => `Parágrafo ${from + i}${tag}.`).join('\n\n');
// Code and a table wider than any window, each followed by a paragraph.
const WIDE = `# Largo\n\n\`\`\`\n${'codigo_largo '.repeat(60)}\n\`\`\`\n\nDepois do código.\n\n`
  + `| ${Array.from({ length: 30 }, (_, i) => `coluna ${i}`).join(' | ')} |\n|${' --- |'.repeat(30)}\n| ${'valor | '.repeat(30)}\n\nDepois da tabela.\n`;
const LONG = `# Longo\n\n<details><summary>Notas</summary>\n\nEscondido.\n\n</details>\n\n${paragraphs(0, 300)}\n`;

describe('following the disk', () => {
  let display; let profile; let app; let docs;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const click = async (css) => (await driver().findElement({ css })).click();
  const heading = (title) => waitInPage(driver(),
    `document.getElementById('reader-scroll')?.hidden === false && document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}`);
  const inTree = (file) => `document.querySelector('#file-tree [data-path="${file}"]') !== null`;

  /** The block at the top of the reading view: its text and its distance from the top. */
  const topBlock = () => script(`
    const scroll = document.getElementById('reader-scroll');
    const top = scroll.getBoundingClientRect().top;
    // The document's blocks, also those of a document shown in parts.
    const blocks = document.querySelectorAll('#document > velinor-part > *, #document > :not(velinor-part)');
    const block = [...blocks].find((b) => b.getBoundingClientRect().bottom > top);
    return { text: block.textContent, offset: Math.round(block.getBoundingClientRect().top - top) };`);

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({
      'README.md': '# Guia\n',
      'longo.md': LONG,
      'editado.md': '# Editado\n\nOriginal.\n',
      'sai.md': '# Sai\n',
      'guias/dentro.md': '# Dentro\n',
      'largo.md': WIDE,
    });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await heading('Guia');
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('reloads the document being read at the same block, with its details still open', async () => {
    await click('#file-tree button[data-path="longo.md"]');
    await heading('Longo');
    await script("document.querySelector('#document details').open = true;");
    await script(`const p = [...document.querySelectorAll('#document p')].find((e) => e.textContent === 'Parágrafo 150.');
      p.scrollIntoView({ block: 'start' });
      document.getElementById('reader-scroll').scrollTop -= 37;`);
    // Let the deferred layout settle before measuring.
    await waitInPage(driver(), "!document.getElementById('document').classList.contains('deferred-layout')");
    const before = await topBlock();
    const backBefore = await script("return document.getElementById('back').disabled;");

    // Text added above the reader and changed below it.
    await writeFile(path.join(docs.root, 'longo.md'),
      `# Longo\n\n<details><summary>Notas</summary>\n\nEscondido.\n\n</details>\n\nNovo no início.\n\n${paragraphs(0, 200)}\n\n${paragraphs(200, 300, ' revisto')}\n`);
    await waitInPage(driver(), "[...document.querySelectorAll('#document p')].some((p) => p.textContent === 'Parágrafo 250 revisto.')");
    const afterReload = await topBlock();
    assert.equal(afterReload.text, before.text);
    assert.ok(Math.abs(afterReload.offset - before.offset) <= 2, `${afterReload.offset} vs ${before.offset}`);
    assert.equal(await script("return document.querySelector('#document details').open;"), true);
    assert.equal(await script("return document.getElementById('back').disabled;"), backBefore);
    assert.equal(await script("return document.getElementById('toast').hidden;"), true);
  });

  it('never touches the draft of the document being edited; the editor says it changed and saving meets the conflict', async () => {
    await click('#file-tree button[data-path="editado.md"]');
    await heading('Editado');
    await click('#edit-document');
    await waitInPage(driver(), "document.activeElement?.id === 'editor-input'");
    await driver().actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('Meu rascunho.').perform();
    const draft = await script(`return ${EDITOR_TEXT};`);

    await writeFile(path.join(docs.root, 'editado.md'), '# Editado por outro\n');
    await waitInPage(driver(), "document.getElementById('editor-disk-notice').hidden === false");
    assert.equal(await script("return document.getElementById('editor-disk-notice').textContent;"), 'O arquivo mudou no disco');
    assert.equal(await script(`return ${EDITOR_TEXT};`), draft);

    await driver().actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitInPage(driver(), "document.getElementById('conflict-dialog').open");
    await click('#conflict-continue');
    assert.equal(await script(`return ${EDITOR_TEXT};`), draft);
  });

  it('the tree follows files added and removed, keeping an expanded folder open', async () => {
    await click('#exit-edit');
    // The draft is left on purpose.
    await waitInPage(driver(), "document.getElementById('unsaved-dialog').open");
    await click('#unsaved-discard');
    await click('#file-tree details[data-path="guias"] > summary');
    await waitInPage(driver(), inTree('guias/dentro.md'));

    await writeFile(path.join(docs.root, 'novo.md'), '# Novo\n');
    // A folder shows once it leads to a document, however deep.
    await mkdir(path.join(docs.root, 'guias', 'sub', 'fundo'), { recursive: true });
    await writeFile(path.join(docs.root, 'guias', 'sub', 'fundo', 'nota.md'), '# Nota\n');
    await writeFile(path.join(docs.root, 'guias', 'mais.md'), '# Mais\n');
    await rm(path.join(docs.root, 'sai.md'));
    await waitInPage(driver(), `${inTree('novo.md')} && ${inTree('guias/mais.md')} && ${inTree('guias/sub')} && !(${inTree('sai.md')})`);
    assert.equal(await script(`return document.querySelector('#file-tree details[data-path="guias"]').open;`), true);
  });

  it('keeps the scroll bar of code and tables that scroll sideways clear of what follows, reloaded and in the preview', async () => {
    // For each wide block in `view`, once laid out: whether it overflows, and how far the next
    // block starts below it.
    const clearance = (view) => driver().executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done([...document.querySelectorAll('${view} :is(pre, .table-scroll)')]
        .map((block) => [block.scrollWidth > block.clientWidth,
          Math.round(block.nextElementSibling.getBoundingClientRect().top - block.getBoundingClientRect().bottom)]))));`);
    await click('#file-tree button[data-path="largo.md"]');
    await heading('Largo');
    // Rewritten on disk, the document is shown again whole.
    await writeFile(path.join(docs.root, 'largo.md'), `${WIDE}\nMais uma linha.\n`);
    await waitInPage(driver(), "document.getElementById('document').textContent.includes('Mais uma linha.')");
    await waitInPage(driver(), "!document.getElementById('document').classList.contains('deferred-layout')");
    const reloaded = await clearance('#document');
    assert.equal(reloaded.length, 2);
    for (const [overflows, gap] of reloaded) assert.ok(overflows && gap >= 0, JSON.stringify(reloaded));

    await click('#edit-document');
    await waitInPage(driver(), "document.querySelector('#editor-preview pre') !== null");
    const previewed = await clearance('#editor-preview');
    for (const [overflows, gap] of previewed) assert.ok(overflows && gap >= 0, JSON.stringify(previewed));
    await click('#exit-edit');
  });
});
