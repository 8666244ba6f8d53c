// How the window sets up the engine so that it goes quiet once a document is on screen: classic
// scrollbars (the overlay ones fade for seconds after every document), and no attempts to start
// a message bus where none can start. In the real program under Xvfb.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launch, makeFolder, makeProfile, startDisplay, waitInPage } from './lib/harness.mjs';

/** The environment of the program's page process (it inherits the program's). */
async function pageProcessEnvironment(pid) {
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== pid || !stat.includes('(WebKitWebProces)')) continue;
      const text = await readFile(`/proc/${entry}/environ`, 'utf8');
      return Object.fromEntries(text.split('\0').filter(Boolean).map((line) => {
        const at = line.indexOf('=');
        return [line.slice(0, at), line.slice(at + 1)];
      }));
    } catch { /* gone */ }
  }
  throw new Error('no page process');
}

const hasDbusLaunch = (() => {
  try { execFileSync('sh', ['-c', 'command -v dbus-launch'], { stdio: 'ignore' }); return true; } catch { return false; }
})();

describe('engine set-up', () => {
  let display;
  let docs;
  before(async () => {
    display = await startDisplay();
    docs = await makeFolder({ 'README.md': `# Longo\n\n${'Um parágrafo de texto.\n\n'.repeat(400)}` });
  });
  after(async () => {
    await display?.stop();
    await docs?.remove();
  });

  /** Runs `body` with the program on the folder, with `env` added to (or, as null, taken out of) its environment. */
  async function withProgram(env, body) {
    const profile = await makeProfile();
    const saved = {};
    for (const [name, value] of Object.entries(env)) {
      saved[name] = process.env[name];
      if (value === null) delete process.env[name];
      else profile.env[name] = value;
    }
    let app;
    try {
      app = await launch({ display: display.display, profile, args: [docs.root] });
      await body(app);
    } finally {
      await app?.quit();
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
      await profile.remove();
    }
  }

  it('the reading area has classic scrollbars, which take room beside the document instead of fading over it', async () => {
    await withProgram({}, async (app) => {
      await waitInPage(app.driver, "document.getElementById('doc-heading-longo') !== null");
      const [offset, client, scrollable] = await app.driver.executeScript(
        "const s = document.getElementById('reader-scroll'); return [s.offsetWidth, s.clientWidth, s.scrollHeight > s.clientHeight];");
      assert.equal(scrollable, true, 'the document is longer than the window');
      assert.ok(offset - client > 0, `the scrollbar takes ${offset - client} px`);
    });
  });

  it('without a session bus or a way to start one, the bus is named where nothing listens; a bus of the session is kept', { skip: hasDbusLaunch && 'dbus-launch is installed here' }, async () => {
    const runtime = await mkdtemp(path.join(os.tmpdir(), 'velinor-e2e-runtime-'));
    try {
      await withProgram({ DBUS_SESSION_BUS_ADDRESS: null, XDG_RUNTIME_DIR: runtime }, async (app) => {
        await waitInPage(app.driver, "document.getElementById('doc-heading-longo') !== null");
        const env = await pageProcessEnvironment(app.pid);
        assert.equal(env.DBUS_SESSION_BUS_ADDRESS, `unix:path=${runtime}/bus`);
      });
      const given = `unix:path=${runtime}/outro-barramento`;
      await withProgram({ DBUS_SESSION_BUS_ADDRESS: given, XDG_RUNTIME_DIR: runtime }, async (app) => {
        await waitInPage(app.driver, "document.getElementById('doc-heading-longo') !== null");
        assert.equal((await pageProcessEnvironment(app.pid)).DBUS_SESSION_BUS_ADDRESS, given);
      });
    } finally {
      await rm(runtime, { recursive: true, force: true });
    }
  });
});
