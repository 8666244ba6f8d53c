// A draft survives the program's end: kill -TERM writes it before the program ends, and after
// kill -KILL the recovery file written after the pause in typing is there. At the next start
// the draft is offered for its document, the file on disk untouched until the user saves;
// "Descartar" and saving remove the recovery file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import {
  EDITOR_TEXT, launch, makeFolder, makeProfile, sleep, startDisplay, startEditing, typeAtEnd, waitInPage,
} from './lib/harness.mjs';

const NOTES = '# Notas\r\n\r\nlinha ç\r\n';
const STATE = "document.getElementById('editor-state').textContent";
const kept = "window.__velinorAutomation.calls.some(([url]) => url.endsWith('/ipc/keep_draft'))";

describe('drafts that survive the program\'s end', () => {
  let display; let profile; let docs; let app;
  const driver = () => app.driver;
  const script = (body, ...args) => driver().executeScript(body, ...args);
  const click = async (css) => (await driver().findElement({ css })).click();
  const heading = (title) => waitInPage(driver(),
    `document.getElementById('reader-scroll')?.hidden === false && document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}`);
  const draftsFolder = () => path.join(profile.data, 'br.local.velinor', 'drafts');
  const recoveryFiles = async () => (await readdir(draftsFolder()).catch(() => [])).filter((name) => name.endsWith('.json'));
  const notesOnDisk = () => readFile(path.join(docs.root, 'notas.md'), 'utf8');

  async function start() {
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await heading('Guia');
  }

  /** Ends the program with `signal` while it runs, and the session around it. */
  async function kill(signal) {
    process.kill(app.pid, signal);
    assert.ok(await app.exited(30000), `the program did not end on ${signal}`);
    await app.quit();
    app = undefined;
  }

  async function editNotes(text) {
    await click('#file-tree button[data-path="notas.md"]');
    await heading('Notas');
    await startEditing(driver());
    await typeAtEnd(driver(), text);
  }

  /** Opens notes.md in a new run and waits for the offer of its draft. */
  async function reopenNotes() {
    await start();
    await click('#file-tree button[data-path="notas.md"]');
    await heading('Notas');
    await waitInPage(driver(), "document.getElementById('recovery-dialog').open");
  }

  async function until(probe, what) {
    for (let i = 0; i < 300; i++) {
      if (await probe()) return;
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({ 'README.md': '# Guia\n\nTexto.\n', 'notas.md': NOTES });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('kill -TERM while editing: the draft is offered at the next start, recovered, and saving removes it', async () => {
    await start();
    await editNotes('rascunho TERM');
    // The page has handed the draft on; the program may not have written it yet.
    await waitInPage(driver(), kept);
    await kill('SIGTERM');
    assert.equal(await notesOnDisk(), NOTES);
    assert.equal((await recoveryFiles()).length, 1);

    await reopenNotes();
    const offer = await script("return document.getElementById('recovery-description').textContent;");
    assert.match(offer, /rascunho que não foi salvo/);
    await click('#recovery-restore');
    await waitInPage(driver(), `${EDITOR_TEXT} === '# Notas\\n\\nlinha ç\\nrascunho TERM'`);
    assert.equal(await script(`return ${STATE};`), 'Alterações pendentes');
    assert.equal(await notesOnDisk(), NOTES);  // only the user's save writes it

    await driver().actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitInPage(driver(), `${STATE} === 'Sem alterações'`);
    // Saved in the file's own line ends, and nothing left to recover.
    assert.equal(await notesOnDisk(), `${NOTES}rascunho TERM`);
    await until(async () => (await recoveryFiles()).length === 0, 'the recovery file to go');
    await app.quit();
    app = undefined;
  });

  it('kill -KILL after the pause in typing: the draft is offered; "Descartar" removes it', async () => {
    await start();
    await editNotes(' e KILL');
    // Written a few seconds after the last keystroke, before anything ends the program.
    await until(async () => (await recoveryFiles()).length === 1, 'the recovery file');
    await sleep(300);  // a file renamed into place is whole; let the program go on a little
    await kill('SIGKILL');
    const onDisk = await notesOnDisk();

    await reopenNotes();
    await click('#recovery-discard');
    await until(async () => (await recoveryFiles()).length === 0, 'the recovery file to go');
    assert.equal(await script("return document.querySelector('.document-editor').hidden;"), true);
    assert.equal(await notesOnDisk(), onDisk);
    assert.equal(await script("return document.querySelector('#document h1').textContent;"), 'Notas');
  });
});
