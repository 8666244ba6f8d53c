// "Salvar como…" in the real program: the edited file is removed by another program, the save
// is refused, and the draft goes where the native save dialog (driven with real X key presses)
// chooses, in the document's own encoding and line breaks; a copy inside the folder opens.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import {
  launch, makeFolder, makeProfile, nativeDialogs, sleep, startDisplay, startEditing, typeAtEnd, waitInPage,
} from './lib/harness.mjs';

const utf16le = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);

describe('"Salvar como…"', () => {
  let display; let profile; let app; let docs;
  const driver = () => app.driver;
  const click = async (css) => (await driver().findElement({ css })).click();
  const { xdotool, visibleWindows, dialog } = nativeDialogs(() => app, () => display.display);

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({ 'README.md': '# Guia\n', 'notas.md': utf16le('# Notas\r\n\r\nlinha ç\r\n') });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await waitInPage(driver(), "document.querySelector('#document h1')?.textContent === 'Guia'");
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('saves the draft of a removed file where the save dialog chose, in its encoding and line breaks, and opens the copy', async () => {
    await click('#file-tree button[data-path="notas.md"]');
    await waitInPage(driver(), "document.querySelector('#document h1')?.textContent === 'Notas'");
    await startEditing(driver());
    await typeAtEnd(driver(), 'nova é');
    await rm(path.join(docs.root, 'notas.md'));
    await driver().actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitInPage(driver(), "document.getElementById('missing-dialog').open");

    const known = await visibleWindows();
    await click('#missing-save-as');
    const id = await dialog(known);
    // The name field has the document's own name selected: a full path replaces it.
    await xdotool('windowfocus', '--sync', id, 'key', 'ctrl+a');
    await xdotool('type', '--delay', '5', path.join(docs.root, 'copia.md'));
    await sleep(500);
    await xdotool('key', 'Return');

    await waitInPage(driver(), "document.querySelector('.document-editor').hidden && document.getElementById('document-path').textContent === 'copia.md'", 30000);
    assert.equal(await driver().executeScript("return document.querySelector('#document h1')?.textContent;"), 'Notas');
    assert.deepEqual(await readFile(path.join(docs.root, 'copia.md')), utf16le('# Notas\r\n\r\nlinha ç\r\nnova é'));
    assert.equal(await driver().getTitle(), 'copia.md — Velinor');
  });
});
