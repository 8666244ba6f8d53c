// The settings dialog and the file manager's entry, the zoom keys, the stored theme across a
// restart and the About dialog's links, in the real program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, realpath, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { binary, inPage, installFakeBrowser, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage } from './lib/harness.mjs';

const text = (id) => `document.getElementById('${id}').textContent`;
/** Computed sizes come back rounded to the engine's layout units. */
const assertPx = (actual, expected) => assert.ok(Math.abs(parseFloat(actual) - expected) < 0.02, `${actual} is not ${expected}px`);

describe('settings, preferences and About', () => {
  let display; let profile; let docs; let app; let opened; let entry;

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    opened = await installFakeBrowser(profile);
    entry = path.join(profile.data, 'applications', 'br.local.velinor.desktop');
    docs = await makeFolder({ 'README.md': '# Guia\n\nTexto para ler.\n' });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await waitInPage(app.driver, `document.querySelector('#document h1')`);
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  /** Clicks #settings and returns every status text and button state shown until `settledText`. */
  async function openSettings(settledText) {
    return inPage(app.driver, `
      const [settledText] = args;
      const seen = [];
      const note = () => {
        const line = document.getElementById('context-menu-status');
        if (line === null) return;
        const buttons = [...document.querySelectorAll('.integration-actions button')].filter((b) => !b.hidden);
        seen.push(line.textContent + ' | ' + buttons.map((b) => b.textContent + (b.disabled ? '*' : '')).join(','));
      };
      const observer = new MutationObserver(note);
      observer.observe(document.getElementById('app'), { subtree: true, childList: true, characterData: true, attributes: true });
      document.getElementById('settings').click();
      note();
      for (let i = 0; i < 200 && document.getElementById('context-menu-status').textContent !== settledText; i++)
        await new Promise((r) => setTimeout(r, 50));
      observer.disconnect();
      note();
      return { seen, focused: document.activeElement.id };
    `, settledText);
  }

  const pressKey = async (key) => app.driver.actions().sendKeys(key).perform();

  it('settings asks for the state first, then enabling writes the entry', async () => {
    const shown = await openSettings('A integração está desativada.');
    assert.equal(shown.focused, 'settings-close');
    assert.ok(shown.seen.some((s) => s.startsWith('Consultando integração… |')), shown.seen.join('\n'));
    assert.equal(shown.seen.at(-1), 'A integração está desativada. | Ativar');

    await app.driver.findElement(By.id('context-menu-enable')).click();
    await waitInPage(app.driver, `${text('context-menu-status')} === 'A integração está ativada.'`);
    // The focused button went away: the focus is on the close button, not lost.
    assert.equal(await app.driver.executeScript('return document.activeElement.id;'), 'settings-close');
    const written = await readFile(entry, 'utf8');
    assert.match(written, /^\[Desktop Entry\]\n/);
    assert.ok(written.includes(`Exec="${await realpath(binary)}" %f\n`), written);
    assert.ok(written.includes('MimeType=text/markdown;\n'), written);

    // While the dialog is open the zoom keys do nothing; Escape closes it and the focus returns.
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('=').keyUp(Key.CONTROL).perform();
    assert.equal(await app.driver.executeScript(`return ${text('zoom-reset')};`), '100%');
    await pressKey(Key.ESCAPE);
    await waitInPage(app.driver, `!document.getElementById('settings-dialog').open`);
    assert.equal(await app.driver.executeScript('return document.activeElement.id;'), 'settings');
  });

  it('an entry edited by hand needs an update, and removing it deletes the file', async () => {
    await writeFile(entry, (await readFile(entry, 'utf8')).replace('Name=Velinor', 'Name=Outro'));
    const shown = await openSettings('A integração precisa ser atualizada para esta cópia do Velinor.');
    assert.equal(shown.seen.at(-1), 'A integração precisa ser atualizada para esta cópia do Velinor. | Atualizar integração,Remover');
    await app.driver.findElement(By.id('context-menu-remove')).click();
    await waitInPage(app.driver, `${text('context-menu-status')} === 'A integração está desativada.'`);
    await assert.rejects(readFile(entry), { code: 'ENOENT' });
    await app.driver.findElement(By.id('settings-close')).click();
  });

  it('the zoom keys change the text size of the document', async () => {
    const size = () => app.driver.executeScript(`return getComputedStyle(document.getElementById('document')).fontSize;`);
    const zoomKey = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    assertPx(await size(), 17);
    await zoomKey('=');
    await zoomKey('+');
    assert.equal(await app.driver.executeScript(`return ${text('zoom-reset')};`), '120%');
    assertPx(await size(), 20.4);
    assertPx(await app.driver.executeScript(`return getComputedStyle(document.getElementById('source')).fontSize;`), 16.8);
    await zoomKey('-');
    assertPx(await size(), 18.7);
    await zoomKey('0');
    assertPx(await size(), 17);
    await zoomKey('=');
  });

  it('the theme chosen and the zoom survive a restart', async () => {
    await app.driver.findElement(By.css('#theme option[value="dark"]')).click();
    await waitInPage(app.driver, `document.documentElement.dataset.theme === 'dark'`);
    await sleep(300);
    await app.quit();
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await waitInPage(app.driver, `document.querySelector('#document h1')`);
    const state = await app.driver.executeScript(`return [document.documentElement.dataset.theme,
      document.getElementById('theme').value, ${text('zoom-reset')}];`);
    assert.deepEqual(state, ['dark', 'dark', '110%']);
  });

  it('the About dialog opens a channel in the default browser', async () => {
    await app.driver.findElement(By.id('about-footer')).click();
    await waitInPage(app.driver, `document.getElementById('about-dialog').open`);
    assert.equal(await app.driver.executeScript('return document.activeElement.id;'), 'about-close');
    await app.driver.findElement(By.css('a[data-channel="site"]')).click();
    for (let i = 0; i < 50 && (await opened()).length === 0; i++) await sleep(100);
    assert.deepEqual(await opened(), ['https://www.example.com/']);
    assert.equal(await app.driver.executeScript(`return document.getElementById('about-dialog').open;`), true);
    await pressKey(Key.ESCAPE);
    await waitInPage(app.driver, `!document.getElementById('about-dialog').open`);
    assert.equal(await app.driver.executeScript('return document.activeElement.id;'), 'about-footer');
    await rm(path.join(profile.home, 'opened-urls'), { force: true });
  });
});
