// Editing in the real program with real keys: saving keeps the file's encoding and line ends,
// a change made on disk by another program is never overwritten, a refused save keeps the
// draft, and nothing leaves a changed draft without asking first.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import {
  afterReturn, EDITOR_TEXT, launch, makeFolder, makeProfile, requestClose, sleep, startDisplay,
  startEditing as startEditingIn, typeAtEnd as typeAtEndOf, waitInPage,
} from './lib/harness.mjs';

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
  + '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5f6d5d90000000049454e44ae426082', 'hex');
const utf16le = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
const STATE = "document.getElementById('editor-state').textContent";
const saves = "window.__velinorAutomation.calls.filter(([url]) => url.endsWith('/ipc/save_document')).length";

describe('editor', () => {
  let display; let profile; let app; let docs; let other;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const heading = (title) => waitInPage(driver(),
    `document.getElementById('reader-scroll')?.hidden === false && document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}`);
  const dialogOpen = (id) => waitInPage(driver(), `document.getElementById('${id}').open`);
  const toast = () => script("return document.getElementById('toast').hidden ? null : document.getElementById('toast-text').textContent;");
  const draft = () => script(`return ${EDITOR_TEXT};`);
  const click = async (css) => (await driver().findElement({ css })).click();

  async function openFromTree(file, title) {
    await click(`#file-tree button[data-path="${file}"]`);
    await heading(title);
  }

  const startEditing = () => startEditingIn(driver());
  const typeAtEnd = (text) => typeAtEndOf(driver(), text);

  const ctrlS = () => driver().actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({
      'README.md': '# Guia\n\nTexto.\n',
      'utf16.md': utf16le('# Título\r\n\r\nlinha ç\r\n'),
      'imagens.md': '# Imagens\n\n![logo](img/logo.png)\n\n[o outro](outro.md)\n',
      'outro.md': '# Outro\n',
      'conflito.md': '# Conflito\n',
      'protegido.md': '# Protegido\n',
      'apagado.md': '# Apagado\n',
      'longo.md': `# Longo\n\n${Array.from({ length: 300 }, (_, i) => `Parágrafo ${i}.`).join('\n\n')}\n\n## Fim\n`,
      'img/logo.png': PNG,
    });
    other = await makeFolder({ 'README.md': '# Outra pasta\n' });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await heading('Guia');
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await other?.remove();
    await display?.stop();
  });

  it('saves a CR LF UTF-16 document in its own encoding and line ends; Ctrl+S twice sends one save', async () => {
    await openFromTree('utf16.md', 'Título');
    await startEditing();
    assert.equal(await script(`return ${STATE};`), 'Sem alterações');
    assert.equal(await draft(), '# Título\n\nlinha ç\n');
    await typeAtEnd('nova é');
    assert.equal(await script(`return ${STATE};`), 'Alterações pendentes');
    assert.equal(await driver().getTitle(), '* utf16.md — Velinor');
    const before = await script(`return ${saves};`);
    await driver().actions().keyDown(Key.CONTROL).sendKeys('s').sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitInPage(driver(), `${STATE} === 'Sem alterações'`);
    await sleep(300);
    assert.equal(await script(`return ${saves};`), before + 1);
    assert.deepEqual(await readFile(path.join(docs.root, 'utf16.md')), utf16le('# Título\r\n\r\nlinha ç\r\nnova é'));
    assert.equal(await driver().getTitle(), 'utf16.md — Velinor');
    assert.match(await script("return document.getElementById('status-text').textContent;"), /Editando • Salvo$/);
    assert.deepEqual((await readdir(docs.root)).filter((name) => name.startsWith('.velinor-')), []);
    await click('#exit-edit');
    await heading('Título');
  });

  it('previews an image of the folder, and follows a link to another document only after the question', async () => {
    await openFromTree('imagens.md', 'Imagens');
    await startEditing();
    const image = await waitInPage(driver(), `(() => {
      const img = document.querySelector('#editor-preview img');
      return img && img.complete && img.naturalWidth > 0 ? img.src.slice(0, 5) : null;
    })()`);
    assert.equal(image, 'blob:');
    await typeAtEnd('\nmudança');
    await waitInPage(driver(), "document.getElementById('editor-preview').textContent.includes('mudança')");
    await click('#editor-preview a[href="outro.md"]');
    await dialogOpen('unsaved-dialog');
    await click('#unsaved-cancel');
    assert.equal(await script("return document.getElementById('unsaved-dialog').open;"), false);
    assert.match(await draft(), /mudança$/);
    await click('#editor-preview a[href="outro.md"]');
    await dialogOpen('unsaved-dialog');
    await click('#unsaved-discard');
    await heading('Outro');
    assert.equal(await readFile(path.join(docs.root, 'imagens.md'), 'utf8'), '# Imagens\n\n![logo](img/logo.png)\n\n[o outro](outro.md)\n');
  });

  it('never overwrites a file changed on disk: the dialog, the draft kept, and the disk version after "Descartar"', async () => {
    const file = path.join(docs.root, 'conflito.md');
    await openFromTree('conflito.md', 'Conflito');
    await startEditing();
    await writeFile(file, '# Mudado por outro programa\n');
    await typeAtEnd('meu rascunho');
    await ctrlS();
    await dialogOpen('conflict-dialog');
    assert.equal(await toast(),
      'O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas alterações no editor.');
    assert.equal(await readFile(file, 'utf8'), '# Mudado por outro programa\n');
    await click('#conflict-continue');
    await waitInPage(driver(), "document.activeElement?.id === 'editor-input'");
    assert.equal(await draft(), '# Conflito\nmeu rascunho');
    assert.equal(await script(`return ${STATE};`), 'Alterações pendentes');
    await ctrlS();
    await dialogOpen('conflict-dialog');
    await click('#conflict-reload');
    await dialogOpen('unsaved-dialog');
    assert.equal(await readFile(file, 'utf8'), '# Mudado por outro programa\n');
    await click('#unsaved-discard');
    await heading('Mudado por outro programa');
  });

  it('keeps the draft when the save is refused: a read-only document, a deleted one', async () => {
    const cases = [
      ['protegido.md', 'Protegido', (file) => chmod(file, 0o444),
        'Este documento é somente leitura. Suas alterações continuam no editor.'],
      ['apagado.md', 'Apagado', (file) => rm(file),
        'O arquivo foi movido ou removido. Suas alterações continuam no editor.'],
    ];
    for (const [name, title, spoil, message] of cases) {
      await openFromTree(name, title);
      await startEditing();
      await spoil(path.join(docs.root, name));
      await typeAtEnd('rascunho');
      await ctrlS();
      await waitInPage(driver(), `document.getElementById('toast-text').textContent === ${JSON.stringify(message)}`);
      await waitInPage(driver(), `${STATE} === 'Alterações pendentes'`);
      assert.equal(await draft(), `# ${title}\nrascunho`, name);
      assert.equal(await script("return document.getElementById('conflict-dialog').open;"), false, name);
      if (name === 'apagado.md') {
        // A deleted file offers "Salvar como…"; this draft stays in the editor instead.
        await dialogOpen('missing-dialog');
        await click('#missing-continue');
      }
      // Leave without saving, through the question.
      await click('#exit-edit');
      await dialogOpen('unsaved-dialog');
      await click('#unsaved-discard');
      await heading(title);
    }
  });

  it('puts editor and preview side by side from 900 px, tabs below; "Voltar à leitura" restores view, outline and place', async () => {
    await openFromTree('longo.md', 'Longo');
    await click('#toggle-source');
    await click('#toggle-outline');
    await script("document.getElementById('reader-scroll').scrollTo({ top: 1500, behavior: 'instant' });");
    const place = await script("return document.getElementById('reader-scroll').scrollTop;");
    assert.ok(place > 1000, `scrolled to ${place}`);
    await startEditing();
    assert.equal(await script("return document.getElementById('outline').hidden;"), true);
    const panes = (width) => script(`
      const root = document.querySelector('.document-editor');
      root.style.width = arguments[0];
      const shown = (element) => getComputedStyle(element).display !== 'none';
      const result = [root.getBoundingClientRect().width, shown(document.querySelector('.editor-tabs')),
        shown(document.getElementById('editor-text-panel')), shown(document.getElementById('editor-preview-panel'))];
      root.style.width = '';
      return result;`, width);
    assert.deepEqual(await panes('900px'), [900, false, true, true]);
    assert.deepEqual(await panes('899px'), [899, true, true, false]);
    await click('#exit-edit');
    await waitInPage(driver(), "!document.getElementById('reader-scroll').hidden && !document.getElementById('source').hidden");
    assert.deepEqual(await script(`return [document.getElementById('outline').hidden,
      document.getElementById('toggle-source').getAttribute('aria-pressed'),
      document.getElementById('reader-scroll').scrollTop];`), [false, 'true', place]);
    await click('#toggle-source');
    await click('#toggle-outline');
  });

  it('asks before going back, opening another folder and closing the window', async () => {
    await openFromTree('README.md', 'Guia');
    await startEditing();
    await typeAtEnd('rascunho');
    for (const [what, keys] of [['back', [Key.ALT, Key.ARROW_LEFT]], ['open a folder', [Key.CONTROL, Key.SHIFT, 'o']]]) {
      const chord = driver().actions();
      for (const key of keys.slice(0, -1)) chord.keyDown(key);
      chord.sendKeys(keys.at(-1));
      for (const key of keys.slice(0, -1).reverse()) chord.keyUp(key);
      await chord.perform();
      await dialogOpen('unsaved-dialog');
      await click('#unsaved-cancel');
      await waitInPage(driver(), "document.activeElement?.id === 'editor-input'");
      assert.equal(await draft(), '# Guia\n\nTexto.\nrascunho', what);
    }
    assert.equal(await script("return window.__velinorAutomation.calls.some(([url]) => url.endsWith('/ipc/choose_workspace'));"), false);

    // A folder dropped on the window opens after "Descartar".
    await script("window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: 'drop', paths: arguments[0] });", [other.root]);
    await dialogOpen('unsaved-dialog');
    await click('#unsaved-discard');
    await heading('Outra pasta');
    assert.equal(await readFile(path.join(docs.root, 'README.md'), 'utf8'), '# Guia\n\nTexto.\n');

    await startEditing();
    await typeAtEnd('não salvo');
    const close = () => requestClose(driver());
    await close();
    await dialogOpen('unsaved-dialog');
    await click('#unsaved-cancel');
    assert.equal(await app.exited(1000), false, 'the window stays open');
    await close();
    await dialogOpen('unsaved-dialog');
    // The window closes at once.
    await afterReturn(driver(), "document.getElementById('unsaved-discard').click();");
    assert.ok(await app.exited(), 'the program should end');
    assert.equal(await readFile(path.join(other.root, 'README.md'), 'utf8'), '# Outra pasta\n');
  });
});
