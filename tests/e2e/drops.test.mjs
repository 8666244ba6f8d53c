// Files dropped on the window: the window's own drop path records them for the command layer
// and then tells the page, which opens the first through open_dropped_path.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { call, launch, makeFolder, makeProfile, repoRoot, sleep, startDisplay, waitInPage } from './lib/harness.mjs';

const run = promisify(execFile);
const dragSource = process.env.VELINOR_DRAG_SOURCE ?? path.join(repoRoot, 'build/tests/e2e/drag-source');

const drop = (app, paths) => app.driver.executeScript(
  "window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: 'drop', paths: arguments[0] });", paths);

const openingsSettled = "window.__velinorAutomation.calls.filter(([url]) => url.endsWith('/ipc/open_dropped_path')).length";

async function dropAndLetThePageOpen(app, paths) {
  const before = await app.driver.executeScript(`return ${openingsSettled};`);
  await drop(app, paths);
  await waitInPage(app.driver, `${openingsSettled} > ${before}`);
}

describe('drops', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({
      'um.md': '# Um\n', 'dois.md': '# Dois\n', 'pasta com espaço é/README.md': '# Três\n',
    });
    app = await launch({ display: display.display, profile });
    await app.driver.executeScript(`
      window.__events = [];
      for (const name of ['drag-drop', 'paths-dropped'])
        window.velinorHost.on(name, (payload) => window.__events.push([name, payload ?? null]));`);
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('tells the page the dropped paths in drop order, after the drop notification', async () => {
    const paths = [path.join(docs.root, 'dois.md'), path.join(docs.root, 'um.md'),
      path.join(docs.root, 'pasta com espaço é')];
    await drop(app, paths);
    await waitInPage(app.driver, 'window.__events.length === 2');
    assert.deepEqual(await app.driver.executeScript('return window.__events;'),
      [['drag-drop', null], ['paths-dropped', paths]]);
  });

  it('takes a real drag from another program: overlay notifications, then the paths', async () => {
    await app.driver.executeScript(`
      window.__events = [];
      for (const name of ['drag-enter', 'drag-leave'])
        window.velinorHost.on(name, (payload) => window.__events.push([name, payload ?? null]));`);
    const files = [path.join(docs.root, 'um.md'), path.join(docs.root, 'pasta com espaço é')];
    const source = spawn(dragSource, files, { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' });
    const env = { ...process.env, DISPLAY: display.display };
    const xdotool = (...args) => run('xdotool', args, { env });
    try {
      await xdotool('search', '--sync', '--onlyvisible', '--name', '^drag-source$');
      await sleep(300);
      const rect = await app.driver.manage().window().getRect();
      const target = [rect.x + rect.width / 2, rect.y + rect.height / 2];
      const dropped = "window.__events.some(([name]) => name === 'paths-dropped')";
      // A drag the X server starts before the source has taken the pointer is lost; the
      // gesture is then made again, as a user would.
      for (let attempt = 1; ; attempt++) {
        await xdotool('mousemove', '--sync', '100', '100');
        await xdotool('mousedown', '1');
        // Move in steps, as a hand does, so both programs see the drag travel.
        for (let i = 1; i <= 12; i++) {
          await xdotool('mousemove', String(Math.round(100 + ((target[0] - 100) * i) / 12)),
            String(Math.round(100 + ((target[1] - 100) * i) / 12)));
          await sleep(60);
        }
        await sleep(300);
        await xdotool('mouseup', '1');
        try {
          await waitInPage(app.driver, dropped, attempt < 3 ? 5000 : 15000);
          break;
        } catch (error) {
          if (attempt >= 3) throw error;
        }
      }
    } finally {
      source.kill('SIGTERM');
    }
    const events = await app.driver.executeScript('return window.__events;');
    const names = events.map(([name]) => name);
    assert.equal(names[0], 'drag-enter', JSON.stringify(names));
    assert.ok(names.indexOf('drag-drop') > 0, JSON.stringify(names));
    assert.deepEqual(events.at(-1), ['paths-dropped', files]);
    const opened = await call(app.driver, 'open_dropped_path', { path: files[1] });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
  });

  it('lets the page open each dropped path once, and only paths of the latest drop', async () => {
    const first = path.join(docs.root, 'um.md');
    const second = path.join(docs.root, 'dois.md');
    const folderPath = path.join(docs.root, 'pasta com espaço é');
    // The page answers a drop by opening its first path itself.
    await dropAndLetThePageOpen(app, [first, second, folderPath]);
    const again = await call(app.driver, 'open_dropped_path', { path: first });
    assert.deepEqual([again.status, again.body], [400, 'Arraste o arquivo ou selecione-o pelo botão Abrir.']);

    const opened = await call(app.driver, 'open_dropped_path', { path: second });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    assert.deepEqual(Object.keys(opened.body), ['id', 'name', 'rootPath', 'initialDocument', 'warning']);
    assert.equal(opened.body.rootPath, docs.root);
    assert.equal(opened.body.initialDocument.path, 'dois.md');
    const never = await call(app.driver, 'open_dropped_path', { path: '/etc/passwd' });
    assert.deepEqual([never.status, never.body], [400, 'Arraste o arquivo ou selecione-o pelo botão Abrir.']);

    // A new drop replaces the paths of the previous one, even those never opened.
    await dropAndLetThePageOpen(app, [second]);
    const stale = await call(app.driver, 'open_dropped_path', { path: folderPath });
    assert.deepEqual([stale.status, stale.body], [400, 'Arraste o arquivo ou selecione-o pelo botão Abrir.']);
  });

  it('a drop that carries no local path still replaces the previous drop', async () => {
    const first = path.join(docs.root, 'um.md');
    const second = path.join(docs.root, 'dois.md');
    await dropAndLetThePageOpen(app, [first, second]);
    // Only web addresses, say: nothing to open, but the earlier paths are no longer the drop.
    await app.driver.executeScript('window.__events = [];');
    await drop(app, []);
    await waitInPage(app.driver, "window.__events.some(([name]) => name === 'drag-drop')");
    const stale = await call(app.driver, 'open_dropped_path', { path: second });
    assert.deepEqual([stale.status, stale.body], [400, 'Arraste o arquivo ou selecione-o pelo botão Abrir.']);
    assert.ok(!(await app.driver.executeScript('return window.__events;')).some(([name]) => name === 'paths-dropped'),
      'the page is not asked to open anything');
  });
});
