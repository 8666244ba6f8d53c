// The window's close request, the window-state file written at exit and restored at start,
// the size limits, and the engine's helper processes at the program's end, in the real program
// under Xvfb (no window manager).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  afterReturn, isAlive, launch, makeProfile, requestClose, readJson, sleep, startDisplay, waitInPage,
} from './lib/harness.mjs';

const SCREEN = { width: 1920, height: 1080 };
const FIELDS = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen'];


/** The window's rectangle once `done` holds for it (the window changes asynchronously). */
async function settledRect(app, done) {
  let rect;
  for (let i = 0; i < 50; i++) {
    rect = await app.driver.manage().window().getRect();
    if (done(rect)) break;
    await sleep(100);
  }
  return rect;
}

async function writeState(profile, record) {
  await mkdir(path.dirname(profile.windowStateFile), { recursive: true });
  await writeFile(profile.windowStateFile, typeof record === 'string' ? record : JSON.stringify({ main: record }));
}

describe('window', () => {
  let display;
  before(async () => { display = await startDisplay(); });
  after(async () => { await display?.stop(); });

  async function withProgram(setup, body) {
    const profile = await makeProfile();
    let app;
    try {
      await setup?.(profile);
      app = await launch({ display: display.display, profile });
      await body(app, profile);
    } finally {
      await app?.quit();
      await profile.remove();
    }
  }

  it('first start: centred at 1280 × 850; a close request closes it and writes the file', async () => {
    await withProgram(null, async (app, profile) => {
      const rect = await app.driver.manage().window().getRect();
      assert.deepEqual(rect, {
        x: (SCREEN.width - 1280) / 2, y: (SCREEN.height - 850) / 2, width: 1280, height: 850,
      });
      await requestClose(app.driver);
      assert.ok(await app.exited(), 'the program should end');
      const text = await readFile(profile.windowStateFile, 'utf8');
      const saved = JSON.parse(text);
      assert.deepEqual(Object.keys(saved), ['main']);
      assert.deepEqual(Object.keys(saved.main), FIELDS);
      assert.deepEqual(saved.main, {
        width: 1280, height: 850, x: rect.x, y: rect.y, prev_x: saved.main.prev_x, prev_y: saved.main.prev_y,
        maximized: false, visible: true, decorated: true, fullscreen: false,
      });
      assert.match(text, /^\{\n  "main": \{\n    "width": 1280,\n    "height": 850,\n/);
    });
  });

  it('hands the close request to the page, which decides', async () => {
    await withProgram(null, async (app) => {
      // The page decides: its own close_window call is held back here, as if it were still
      // asking the user, and the window must stay until the call arrives.
      await app.driver.executeScript(`
        window.__asked = 0;
        window.velinorHost.on('close-requested', () => { window.__asked += 1; });
        const passOn = window.fetch;
        window.__held = [];
        window.fetch = (input, init) => (String(input).endsWith('/ipc/close_window')
          ? new Promise((resolve) => window.__held.push(() => resolve(passOn(input, init))))
          : passOn(input, init));`);
      await requestClose(app.driver);
      await waitInPage(app.driver, 'window.__asked === 1');
      await sleep(300);
      assert.equal(await app.driver.executeScript('return window.__asked;'), 1, 'the window stays open');

      // The window goes away while the call is in flight: its answer is never needed.
      await afterReturn(app.driver, 'window.__held.forEach((release) => release());');
      assert.ok(await app.exited(), 'the program should end');
    });
  });

  it('restores the saved size and position', async () => {
    const record = { width: 900, height: 700, x: 100, y: 80, prev_x: 0, prev_y: 0,
      maximized: false, visible: true, decorated: true, fullscreen: false };
    await withProgram((profile) => writeState(profile, record), async (app) => {
      assert.deepEqual(await app.driver.manage().window().getRect(), { x: 100, y: 80, width: 900, height: 700 });
    });
  });

  it('keeps the saved size but centres a window whose place is on no connected monitor', async () => {
    const record = { width: 900, height: 700, x: 5000, y: 3000, prev_x: 0, prev_y: 0,
      maximized: false, visible: true, decorated: true, fullscreen: false };
    await withProgram((profile) => writeState(profile, record), async (app) => {
      assert.deepEqual(await app.driver.manage().window().getRect(), {
        x: (SCREEN.width - 900) / 2, y: (SCREEN.height - 700) / 2, width: 900, height: 700,
      });
    });
  });

  it('ignores a corrupt file and replaces it at exit', async () => {
    await withProgram((profile) => writeState(profile, '{"main": {"width": "wide"'), async (app, profile) => {
      const rect = await app.driver.manage().window().getRect();
      assert.deepEqual([rect.width, rect.height], [1280, 850]);
      await app.driver.manage().window().setRect({ x: 40, y: 30, width: 1000, height: 600 });
      await settledRect(app, (r) => r.width === 1000 && r.x === 40);
      await requestClose(app.driver);
      assert.ok(await app.exited());
      const saved = await readJson(profile.windowStateFile);
      assert.deepEqual([saved.main.width, saved.main.height, saved.main.x, saved.main.y], [1000, 600, 40, 30]);
    });
  });

  it('keeps the page\'s local storage between runs, in the per-user data folder', async () => {
    const profile = await makeProfile();
    try {
      let app = await launch({ display: display.display, profile });
      await app.driver.executeScript("localStorage.setItem('velinor.e2e', 'guardado');");
      await requestClose(app.driver);
      assert.ok(await app.exited());
      await app.quit();
      app = await launch({ display: display.display, profile });
      try {
        assert.equal(await app.driver.executeScript("return localStorage.getItem('velinor.e2e');"), 'guardado');
      } finally {
        await app.quit();
      }
      assert.ok((await readdir(path.join(profile.data, 'br.local.velinor'))).length > 0);
    } finally {
      await profile.remove();
    }
  });

  it('cannot be made smaller than 720 × 520', async () => {
    await withProgram(null, async (app) => {
      await app.driver.manage().window().setRect({ width: 400, height: 300 });
      const rect = await settledRect(app, (r) => r.width !== 1280);
      assert.deepEqual([rect.width, rect.height], [720, 520]);
    });
  });

  describe('the engine\'s processes', () => {
    /** Waits, bounded, until none of `pids` runs; the ones still running. */
    async function stillRunning(pids, limitMs = 30000) {
      const started = Date.now();
      while (pids.some(isAlive) && Date.now() - started < limitMs) await sleep(20);
      return pids.filter(isAlive);
    }

    it('ends after them when the window closes, so nothing writes the data folder afterwards', async () => {
      await withProgram(null, async (app) => {
        await app.driver.executeScript("localStorage.setItem('velinor.e2e', 'x'.repeat(10000));");
        const helpers = app.helpers();
        assert.deepEqual(helpers.map(({ name }) => name).sort(), ['WebKitNetworkPr', 'WebKitWebProces']);
        await requestClose(app.driver);
        // Watched closely: a helper still running the moment the program is seen gone
        // outlived it.
        const started = Date.now();
        while (isAlive(app.pid) && Date.now() - started < 30000) await sleep(2);
        assert.ok(!isAlive(app.pid), 'the program should end');
        const outliving = helpers.filter(({ pid }) => isAlive(pid));
        assert.deepEqual(outliving, [], 'helpers running after the program ended');
      });
    });

    it('leaves none behind when the program is killed', async () => {
      await withProgram(null, async (app) => {
        await waitInPage(app.driver, "document.readyState === 'complete'");
        const helpers = app.helpers();
        assert.equal(helpers.length, 2, JSON.stringify(helpers));
        process.kill(app.pid, 'SIGKILL');
        assert.deepEqual(await stillRunning(helpers.map(({ pid }) => pid)), [], 'helpers outliving a killed program');
      });
    });
  });
});
