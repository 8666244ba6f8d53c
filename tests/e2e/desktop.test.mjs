// The window among other windows, under a real window manager (openbox): moves, resizes and
// maximizing recorded as the user makes them and brought back after a restart; the title bar
// naming the document; GTK's and the engine's own texts in Portuguese on a system whose locale
// is not, with a context menu that never hands out the program's internal addresses.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  expectDraft, launch, requestClose, makeFolder, makeProfile, readJson, sleep, startDisplay, startEditing,
  startWindowManager, typeAtEnd, waitInPage,
} from './lib/harness.mjs';

const run = promisify(execFile);


async function settledRect(app, done, what) {
  let rect;
  for (let i = 0; i < 100; i++) {
    rect = await app.driver.manage().window().getRect();
    if (done(rect)) return rect;
    await sleep(100);
  }
  throw new Error(`the window never became ${what}: ${JSON.stringify(rect)}`);
}

describe('the window under a window manager', () => {
  let display; let wm; let docs;
  const env = () => ({ ...process.env, DISPLAY: display.display });
  before(async () => {
    display = await startDisplay();
    wm = await startWindowManager(display.display);
    docs = await makeFolder({
      'README.md': '# Guia\n\nVeja [o outro](outro.md) ou [o site](https://exemplo.com.br/).\n\nUm parágrafo para selecionar.\n',
      'outro.md': '# Outro\n',
    });
  });
  after(async () => {
    await docs?.remove();
    await wm?.stop();
    await display?.stop();
  });

  /** The program's managed window as wmctrl lists it: { id, title }. */
  async function managedWindow(app) {
    for (let i = 0; i < 50; i++) {
      const { stdout } = await run('wmctrl', ['-l', '-p'], { env: env() });
      for (const line of stdout.split('\n')) {
        const [id, , pid, , ...title] = line.trim().split(/\s+/);
        if (Number(pid) === app.pid) return { id, title: title.join(' ') };
      }
      await sleep(100);
    }
    throw new Error('the window manager does not manage the program\'s window');
  }

  const setMaximized = async (app, on) => {
    const { id } = await managedWindow(app);
    await run('wmctrl', ['-i', '-r', id, '-b', `${on ? 'add' : 'remove'},maximized_vert,maximized_horz`], { env: env() });
  };

  it('records moves, resizes and maximizing, and a restart returns to both states', async () => {
    const profile = await makeProfile();
    let app;
    try {
      app = await launch({ display: display.display, profile });
      // The user puts the window somewhere, then maximizes it and closes the program.
      await app.driver.manage().window().setRect({ x: 100, y: 120, width: 1000, height: 700 });
      await settledRect(app, (r) => r.x === 100 && r.y === 120 && r.width === 1000 && r.height === 700, 'placed');
      // A user's hand rests a moment between placing the window and maximizing it; the window
      // records a place once the window manager's events for it have stopped.
      await sleep(1000);
      await setMaximized(app, true);
      await settledRect(app, (r) => r.width > 1000 && r.height > 700, 'maximized');
      await requestClose(app.driver);
      assert.ok(await app.exited(), 'the program should end');
      await app.quit();
      const first = (await readJson(profile.windowStateFile)).main;
      assert.equal(first.maximized, true);
      assert.deepEqual([first.width, first.height, first.prev_x, first.prev_y], [1000, 700, 100, 120],
        `the size and the place before maximizing: ${JSON.stringify(first)}`);

      // Started again it is maximized, and un-maximizing returns it to where it was.
      app = await launch({ display: display.display, profile });
      await settledRect(app, (r) => r.width > 1000 && r.height > 700, 'maximized again');
      // The restore's own moves are over; what follows is the user's.
      await sleep(3500);
      await setMaximized(app, false);
      const back = await settledRect(app, (r) => r.width === 1000 && r.height === 700, 'un-maximized');
      assert.deepEqual([back.x, back.y], [100, 120]);
      await requestClose(app.driver);
      assert.ok(await app.exited());
      const second = (await readJson(profile.windowStateFile)).main;
      assert.deepEqual([second.maximized, second.width, second.height, second.x, second.y],
        [false, 1000, 700, 100, 120], JSON.stringify(second));
    } finally {
      await app?.quit();
      await profile.remove();
    }
  });

  it('goes full screen and back with F11, and does not keep it', async () => {
    const profile = await makeProfile();
    let app;
    try {
      app = await launch({ display: display.display, profile });
      await app.driver.manage().window().setRect({ x: 100, y: 120, width: 1000, height: 700 });
      await settledRect(app, (r) => r.x === 100 && r.y === 120 && r.width === 1000 && r.height === 700, 'placed');
      await sleep(1000);
      // A real key press: WebDriver's keys go to the page's view, past the window.
      const { id } = await managedWindow(app);
      const f11 = async () => {
        await run('wmctrl', ['-i', '-a', id], { env: env() });
        await run('xdotool', ['key', 'F11'], { env: env() });
      };
      await f11();
      await settledRect(app, (r) => r.width === 1920 && r.height === 1080, 'full screen');
      await f11();
      await settledRect(app, (r) => r.width === 1000 && r.height === 700, 'back to its size');
      await sleep(1000);
      await f11();
      await settledRect(app, (r) => r.width === 1920 && r.height === 1080, 'full screen again');
      await sleep(1000);
      await requestClose(app.driver);
      assert.ok(await app.exited(), 'the program should end');
      const saved = (await readJson(profile.windowStateFile)).main;
      assert.deepEqual([saved.fullscreen, saved.width, saved.height, saved.x, saved.y], [false, 1000, 700, 100, 120],
        JSON.stringify(saved));
    } finally {
      await app?.quit();
      await profile.remove();
    }
  });

  /** Runs `body` with the program open on the sample folder. */
  /**
   * Opens the engine's context menu on `selector` with a real right click (the driver's own
   * clicks never reach GTK) and answers the labels it shows; the menu stays open.
   */
  async function openMenu(app, selector) {
    await app.driver.executeScript('if (window.__velinorAutomationValues) delete window.__velinorAutomationValues.contextMenu;');
    const element = await app.driver.findElement({ css: selector });
    const { id } = await managedWindow(app);
    const box = await app.driver.executeScript(
      'const r = arguments[0].getBoundingClientRect(); return [r.x + Math.min(r.width / 2, 20), r.y + r.height / 2];', element);
    await run('xdotool', ['mousemove', '--window', id, '--sync', String(Math.round(box[0])),
      String(Math.round(box[1])), 'click', '3'], { env: env() });
    return waitInPage(app.driver, 'window.__velinorAutomationValues?.contextMenu');
  }

  async function withReader(body) {
    const profile = await makeProfile();
    const app = await launch({ display: display.display, profile, args: [docs.root] });
    try {
      await body(app);
    } finally {
      await app.quit();
      await profile.remove();
    }
  }

  it('names the document in the title bar', async () => {
    await withReader(async (app) => {
      const titled = async (expected) => {
        for (let i = 0; i < 100; i++) {
          const { title } = await managedWindow(app);
          if (title === expected) return;
          await sleep(100);
        }
        assert.equal((await managedWindow(app)).title, expected);
      };
      await waitInPage(app.driver, "document.title === 'README.md — Velinor'");
      await titled('README.md — Velinor');
      // As while a draft differs from the file.
      await app.driver.executeScript("document.title = '* README.md — Velinor';");
      await titled('* README.md — Velinor');
    });
  });

  it('speaks Portuguese in the toolkit\'s own texts, and its menu hands out no internal address', async () => {
    await withReader(async (app) => {
      await waitInPage(app.driver, "document.querySelector('#document a[href=\"outro.md\"]')");
      // GTK's own catalogue (the file dialog's places), in this process, on a C.UTF-8 system.
      await app.driver.executeScript(
        "window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: 'toolkit-text', text: 'Other Locations' });");
      assert.equal(await waitInPage(app.driver, 'window.__velinorAutomationValues?.toolkitText'), 'Outros locais');

      // The engine's context menu: Portuguese items, and no address of the program's own.
      const menuFor = async (selector, select) => {
        if (select) {
          await app.driver.executeScript(
            'const range = document.createRange(); range.selectNodeContents(document.querySelector(arguments[0]));'
            + 'getSelection().removeAllRanges(); getSelection().addRange(range);', selector);
        }
        const labels = await openMenu(app, selector);
        // Closes the menu, as a user would, before the next one.
        await run('xdotool', ['key', 'Escape'], { env: env() });
        await sleep(200);
        return labels;
      };
      // The selection first: a menu closed afterwards takes the selection with it.
      const text = await menuFor('#document p:last-of-type', true);
      assert.ok(text.includes('_Copiar'), JSON.stringify(text));
      const internal = await menuFor('#document a[href="outro.md"]');
      assert.deepEqual(internal, [], 'a link inside the folder offers nothing to copy');
      const external = await menuFor('#document a[href^="https://"]');
      assert.deepEqual(external, ['Copiar _endereço do link']);
      for (const label of [...external, ...text]) assert.doesNotMatch(label, /Copy|Paste|Select|Link/, label);
    });
  });

  it('offers "Desfazer" and "Refazer" in the editor\'s menu, through the editor\'s own history', async () => {
    await withReader(async (app) => {
      await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Guia'");
      await startEditing(app.driver);
      const original = await app.driver.executeScript("return [...document.querySelectorAll('#editor-input > .cm-line')].map((l) => l.textContent).join('\\n');");
      // One key, so one step of the history whatever the pace of the keys on a loaded machine.
      await typeAtEnd(app.driver, 'x');
      await expectDraft(app.driver, `${original}x`);
      const choose = async (downs) => {
        const labels = await openMenu(app, '#editor-input > .cm-line:last-child');
        assert.deepEqual(labels.slice(0, 2), ['Desfazer', 'Refazer'], JSON.stringify(labels));
        await run('xdotool', ['key', ...Array(downs).fill('Down'), 'Return'], { env: env() });
      };
      await choose(1);
      await expectDraft(app.driver, original);
      await choose(2);
      await expectDraft(app.driver, `${original}x`);
    });
  });
});
