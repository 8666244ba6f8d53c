// Start-up without the engine, with a profile that cannot be written, and without a display:
// the user gets the dialog (or the standard-error line), never a loader error, and status 0.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { binary, installFakeBrowser, makeProfile, sleep, startDisplay } from './lib/harness.mjs';

const run = promisify(execFile);

/** Starts a program and answers the "Velinor" dialog it shows with `keys`. */
async function answerDialog({ program, args = [], env, display, keys }) {
  const child = spawn(program, args, { env: { ...process.env, ...env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const xenv = { ...process.env, DISPLAY: display };
  let window = '';
  for (let i = 0; i < 100 && !window; i++) {
    try {
      ({ stdout: window } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Velinor$'], { env: xenv }));
    } catch { await sleep(100); }
  }
  const id = window.trim().split('\n')[0];
  assert.ok(id, `no dialog appeared; stderr: ${stderr}`);
  // A key pressed before the toolkit has taken the focus is lost, so press again until the
  // program ends; a key reaching a closed dialog does nothing.
  const exited = once(child, 'exit');
  let code = 'timeout';
  for (let attempt = 0; attempt < 10 && code === 'timeout'; attempt++) {
    await sleep(300);
    try {
      await run('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', ...keys], { env: xenv, timeout: 3000 });
    } catch { /* the dialog has just gone */ }
    [code] = await Promise.race([exited, sleep(2000).then(() => ['timeout'])]);
  }
  if (code === 'timeout') child.kill('SIGKILL');
  return { code, stderr };
}

describe('start-up', () => {
  let display; let lonely;
  before(async () => {
    display = await startDisplay();
    // The program without its engine module beside it: as on a system without WebKitGTK.
    lonely = await mkdtemp(path.join(os.tmpdir(), 'velinor-e2e-noengine-'));
    await copyFile(binary, path.join(lonely, 'velinor'));
    await copyFile(path.join(path.dirname(binary), 'libvelinor-notice.so'), path.join(lonely, 'libvelinor-notice.so'));
    await run('chmod', ['755', path.join(lonely, 'velinor')]);
  });
  after(async () => {
    await rm(lonely, { recursive: true, force: true });
    await display?.stop();
  });

  for (const [answer, keys, expected] of [
    ['Não', ['alt+n'], []],
    ['Sim', ['alt+s'], ['https://webkitgtk.org/']],
  ]) {
    it(`without the engine asks to open the download page; "${answer}"`, async () => {
      const profile = await makeProfile();
      try {
        const opened = await installFakeBrowser(profile);
        const outcome = await answerDialog({
          program: path.join(lonely, 'velinor'), env: profile.env, display: display.display, keys,
        });
        assert.equal(outcome.code, 0);
        assert.doesNotMatch(outcome.stderr, /error while loading|cannot open shared object/);
        for (let i = 0; i < 30 && (await opened()).length < expected.length; i++) await sleep(100);
        assert.deepEqual(await opened(), expected);
      } finally {
        await profile.remove();
      }
    });
  }

  it('with a profile that cannot be written shows the start-up failure and its cause', async () => {
    const profile = await makeProfile();
    try {
      const blocker = path.join(profile.home, 'not-a-folder');
      await writeFile(blocker, '');
      const outcome = await answerDialog({
        program: binary, env: { ...profile.env, XDG_DATA_HOME: path.join(blocker, 'data') },
        display: display.display, keys: ['Return'],
      });
      assert.equal(outcome.code, 0);
      assert.match(outcome.stderr, /^Não foi possível iniciar o Velinor: .*not-a-folder.*\n$/);
    } finally {
      await profile.remove();
    }
  });

  it('without a display writes the start-up failure line and ends with status 0', async () => {
    const profile = await makeProfile();
    try {
      const env = { ...process.env, ...profile.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (chunk) => { stderr += chunk; });
      const [code] = await once(child, 'exit');
      assert.equal(code, 0);
      assert.match(stderr, /^Não foi possível iniciar o Velinor: .+\n$/);
    } finally {
      await profile.remove();
    }
  });
});
