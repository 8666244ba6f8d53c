// The window's own dialogs, driven as a user would with real X key presses: the open dialog
// (file and folder, cancel) and the print dialog; and open_external reaching the default
// browser with the normalised address.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { call, installFakeBrowser, launch, makeFolder, makeProfile, nativeDialogs, sleep, startDisplay } from './lib/harness.mjs';

describe('dialogs and the browser', () => {
  let display; let profile; let app; let docs; let opened;
  const { xdotool, visibleWindows, dialog } = nativeDialogs(() => app, () => display.display);

  /** Starts a command without waiting; its outcome is read later with settled(). */
  const start = (command, args) => app.driver.executeScript(`
    window.__pending = fetch('/ipc/' + arguments[0], { method: 'POST', body: JSON.stringify(arguments[1]) })
      .then(async (r) => ({ status: r.status, body: await r.json() }));
    return null;`, command, args);
  const settled = () => app.driver.executeAsyncScript('window.__pending.then(arguments[arguments.length - 1]);');

  /** Presses `key` in the dialog until the pending command settles: a key that arrives before
   *  the dialog has taken the keyboard is lost, and one reaching a closed dialog fails harmlessly. */
  async function dismiss(id, key) {
    const outcome = settled();
    for (let attempt = 0; attempt < 10; attempt++) {
      try { await xdotool('windowfocus', '--sync', id, 'key', key); } catch { /* already gone */ }
      const result = await Promise.race([outcome, sleep(1500).then(() => undefined)]);
      if (result !== undefined) return result;
    }
    throw new Error(`the dialog did not take ${key}`);
  }

  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    opened = await installFakeBrowser(profile);
    docs = await makeFolder({ 'a.md': '# A\n', 'B.MD': '# B\n', 'sub/leia.md': '# Sub\n', 'c.txt': 'c' });
    app = await launch({ display: display.display, profile });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('open dialog, file mode: the chosen Markdown file opens its folder', async () => {
    const before = await visibleWindows();
    await start('choose_workspace', { kind: 'file' });
    const id = await dialog(before);
    await xdotool('windowfocus', '--sync', id, 'key', 'ctrl+l');
    await xdotool('type', '--delay', '5', path.join(docs.root, 'B.MD'));
    await sleep(500);  // the location entry completes as it is typed
    await xdotool('key', 'Return');
    const outcome = await settled();
    assert.equal(outcome.status, 200, JSON.stringify(outcome.body));
    assert.equal(outcome.body.rootPath, docs.root);
    assert.equal(outcome.body.initialDocument.path, 'B.MD');
  });

  it('open dialog: cancelling resolves with null, in either mode', async () => {
    for (const kind of ['folder', 'file']) {
      const before = await visibleWindows();
      await start('choose_workspace', { kind });
      const id = await dialog(before);
      assert.deepEqual(await dismiss(id, 'Escape'), { status: 200, body: null }, kind);
    }
    const refused = await call(app.driver, 'choose_workspace', { kind: 'pasta' });
    assert.deepEqual([refused.status, refused.body], [400, 'Seleção inválida.']);
  });

  it('print: the call settles once the dialog is cancelled, the window stays', async () => {
    const before = await visibleWindows();
    await start('print_document', {});
    await app.driver.executeScript('window.__pending.then(() => { window.__printSettled = true; });');
    const id = await dialog(before);
    // The page keeps its print copy until the answer: none while the dialog is up.
    assert.equal(await app.driver.executeScript('return window.__printSettled ?? false;'), false);
    assert.deepEqual(await dismiss(id, 'Escape'), { status: 200, body: null });
    assert.equal(await app.driver.executeScript('return window.velinorHost.platform;'), 'linux');
  });

  it('open_external hands the normalised address to the default browser', async () => {
    const reply = await call(app.driver, 'open_external', { url: 'HTTPS://Example.COM/a b?q=1' });
    assert.deepEqual([reply.status, reply.body], [200, null]);
    for (let i = 0; i < 30 && (await opened()).length === 0; i++) await sleep(100);
    assert.deepEqual(await opened(), ['https://example.com/a%20b?q=1']);
    const refused = await call(app.driver, 'open_external', { url: 'file:///etc/passwd' });
    assert.deepEqual([refused.status, refused.body], [400, 'Somente links HTTP e HTTPS sem credenciais são permitidos.']);
  });
});
