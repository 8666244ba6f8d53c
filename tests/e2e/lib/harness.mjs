// Drives the real Velinor program in its real engine: an Xvfb display started and stopped by
// the harness, one WebKitWebDriver per session (the driver allows one session each), and the
// program launched by the driver with --automation and its own per-user folders.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, mkdir, readFile, rm, writeFile, chmod } from 'node:fs/promises';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities, Key } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const binary = process.env.VELINOR_BINARY ?? path.join(repoRoot, 'build/native/app/velinor');
// The third-party corpus sits beside the checkout (../shared/corpus), or two levels up for a
// worktree, or wherever VELINOR_CORPUS names.
export const corpusDir = process.env.VELINOR_CORPUS
  ?? [path.resolve(repoRoot, '../shared/corpus'), path.resolve(repoRoot, '../../shared/corpus')]
    .find((dir) => existsSync(dir)) ?? path.resolve(repoRoot, '../shared/corpus');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Starts Xvfb on a free display; resolves with { display, stop }. */
export async function startDisplay() {
  // -noreset: without it the server resets whenever its last client leaves, and a program
  // connecting during that moment fails to open the display.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  // A run that is interrupted must not leave its display behind.
  const orphanGuard = () => xvfb.kill('SIGTERM');
  process.once('exit', orphanGuard);
  let stderr = '';
  xvfb.stderr.on('data', (chunk) => { stderr += chunk; });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${stderr}`)));
  });
  return {
    display: `:${number}`,
    async stop() {
      process.off('exit', orphanGuard);
      if (xvfb.exitCode === null) {
        xvfb.kill('SIGTERM');
        await once(xvfb, 'exit');
      }
    },
  };
}

async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

/**
 * A private home for one run of the program: its config, data and cache folders. `remove`
 * first waits until every process launched with the profile has ended, the engine's helpers
 * included: they write the data folder until they end.
 */
export async function makeProfile() {
  const home = await mkdtemp(path.join(os.tmpdir(), 'velinor-e2e-home-'));
  await chmod(home, 0o755);
  const profile = {
    home,
    config: path.join(home, 'config'),
    data: path.join(home, 'data'),
    cache: path.join(home, 'cache'),
    windowStateFile: path.join(home, 'config', 'br.local.velinor', '.window-state.json'),
    env: {},
    /** The process groups of the programs launched with this profile. */
    groups: new Set(),
    async remove() {
      for (const group of profile.groups) await endGroup(group);
      await rm(home, { recursive: true, force: true });
    },
  };
  profile.env = {
    HOME: home, XDG_CONFIG_HOME: profile.config, XDG_DATA_HOME: profile.data, XDG_CACHE_HOME: profile.cache,
  };
  return profile;
}

/**
 * Launches the program through a fresh WebKitWebDriver. `args` follow --automation (usually
 * the folder to open). Resolves with { driver, pid, exited(), quit() }.
 */
export async function launch({ display, profile, args = [], browser = { name: 'Velinor', binary } }) {
  const port = await freePort();
  // The driver leads a process group of its own, which the program and the engine's helper
  // processes join: once the program is gone, the group still names its helpers.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...profile.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const group = driverProcess.pid;
  profile.groups?.add(group);
  const orphanGuard = () => { try { process.kill(-group, 'SIGKILL'); } catch { /* all gone */ } };
  process.once('exit', orphanGuard);
  let log = '';
  driverProcess.stdout.on('data', (chunk) => { log += chunk; });
  driverProcess.stderr.on('data', (chunk) => { log += chunk; });
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      const reply = await fetch(`${url}/status`);
      if (reply.ok) break;
    } catch {
      // not listening yet
    }
    if (attempt > 100) throw new Error(`WebKitWebDriver did not start: ${log}`);
    await sleep(50);
  }

  const caps = new Capabilities();
  caps.setBrowserName(browser.name);
  caps.set('webkitgtk:browserOptions', { binary: browser.binary, args: ['--automation', ...args] });
  let driver;
  try {
    driver = await new Builder().usingServer(url).withCapabilities(caps).build();
  } catch (error) {
    driverProcess.kill('SIGKILL');
    await endGroup(group);
    throw new Error(`session not created: ${error.message}\n${log}`);
  }
  await driver.manage().setTimeouts({ script: 20000 });
  const pid = childPid(driverProcess.pid);

  const session = {
    driver,
    pid,
    log: () => log,
    /** Waits until the program's process is gone (or a zombie of the driver). */
    async exited(timeoutMs = 10000) {
      const started = Date.now();
      while (Date.now() - started < timeoutMs) {
        if (!isAlive(pid)) return true;
        await sleep(50);
      }
      return false;
    },
    /** The engine's helper processes the program started (WebKitWebProcess, …) and their names. */
    helpers: () => childrenOf(pid).map((child) => ({ pid: child, name: processName(child) }))
      .filter(({ name }) => name.startsWith('WebKit')),
    /**
     * Ends the session (which closes the program) and the driver, and waits until every
     * process of the session has ended.
     */
    async quit() {
      try { await driver.quit(); } catch { /* the program may be gone already */ }
      driverProcess.kill('SIGTERM');
      await endGroup(group);
      process.off('exit', orphanGuard);
    },
  };
  return session;
}

/** The processes of a process group that have not ended (zombies have). */
export function groupMembers(group) {
  const members = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === group && state !== 'Z' && state !== 'X') members.push(Number(entry));
  }
  return members;
}

/** Generous: the helpers write their storage out as they end, slowly on a loaded machine. */
const GROUP_END_LIMIT_MS = 60000;

/**
 * Waits until every process of `group` has ended. A group still there after the limit is
 * killed and reported: something in it hangs.
 */
async function endGroup(group) {
  const started = Date.now();
  while (groupMembers(group).length > 0) {
    if (Date.now() - started > GROUP_END_LIMIT_MS) {
      const left = groupMembers(group).map((pid) => `${pid} ${processName(pid)}`);
      try { process.kill(-group, 'SIGKILL'); } catch { /* ended meanwhile */ }
      while (groupMembers(group).length > 0) await sleep(50);
      throw new Error(`processes still running ${GROUP_END_LIMIT_MS} ms after the session ended: ${left.join(', ')}`);
    }
    await sleep(50);
  }
}

function processName(pid) {
  try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; }
}

/** The children of `pid`, from every thread of it. */
function childrenOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) => readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8')
      .trim().split(/\s+/).filter(Boolean).map(Number));
  } catch {
    return [];
  }
}

function childPid(parent) {
  return childrenOf(parent)[0] ?? 0;
}

export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** Runs a page-side async function body; `done` is the last argument of executeAsyncScript. */
export async function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
  `, ...args).then((outcome) => {
    if (!outcome.ok) throw new Error(`page error: ${outcome.error}`);
    return outcome.value;
  });
}

/**
 * Runs page code shortly after the script has returned, for code that may close the window:
 * the driver's answer must be on its way before the view goes, or the call fails. A bare
 * `setTimeout(…, 0)` can still fire first on a loaded machine.
 */
export async function afterReturn(driver, code) {
  await driver.executeScript(`setTimeout(() => { ${code} }, 250); return null;`);
}

/** Asks the page to close the window, as the window's close button does. */
export function requestClose(driver) {
  return afterReturn(driver, "window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: 'close' });");
}

/** Calls a command over the real transport: { status, contentType, body }. */
export async function call(driver, command, commandArgs = {}) {
  // The body travels as text and is parsed here: the driver does not keep the key order of
  // objects it carries, and the order is part of the contract.
  const reply = await inPage(driver, `
    const [name, values] = args;
    const reply = await fetch('/ipc/' + name, { method: 'POST', body: JSON.stringify(values) });
    return { status: reply.status, contentType: reply.headers.get('content-type'), text: await reply.text() };
  `, command, commandArgs);
  let body;
  try { body = JSON.parse(reply.text); } catch { body = undefined; }
  return { status: reply.status, contentType: reply.contentType, body };
}

/** Polls `probe` (a page expression) until it is truthy. */
export async function waitInPage(driver, expression, timeoutMs = 15000) {
  const started = Date.now();
  for (;;) {
    const value = await driver.executeScript(`return (${expression});`);
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${expression}`);
    await sleep(100);
  }
}

/** Waits until the reading view shows the document whose first heading is `title`. */
export function showing(app, title) {
  return waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === ${JSON.stringify(title)}`);
}

/** Builds a folder from { 'relative/path': content } (strings or Buffers). */
export async function makeFolder(files) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'velinor-e2e-docs-'));
  await chmod(root, 0o755);
  for (const [relative, content] of Object.entries(files)) {
    const full = path.join(root, relative);
    await mkdir(path.dirname(full), { recursive: true });
    await writeFile(full, content);
  }
  return { root, async remove() { await rm(root, { recursive: true, force: true }); } };
}

export async function readJson(file) {
  return JSON.parse(await readFile(file, 'utf8'));
}

/** A default browser that only writes down the address it was asked to open. */
export async function installFakeBrowser(profile) {
  const opened = path.join(profile.home, 'opened-urls');
  const apps = path.join(profile.data, 'applications');
  await mkdir(apps, { recursive: true });
  const script = path.join(profile.home, 'fake-browser');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  await writeFile(path.join(apps, 'velinor-test-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Navegador de teste', `Exec=${script} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  await mkdir(profile.config, { recursive: true });
  await writeFile(path.join(profile.config, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/https=velinor-test-browser.desktop',
    'x-scheme-handler/http=velinor-test-browser.desktop', '',
  ].join('\n'));
  return async () => {
    try { return (await readFile(opened, 'utf8')).split('\n').filter(Boolean); } catch { return []; }
  };
}

/**
 * Starts openbox on `display` (maximizing and moving a window need a window manager) and waits
 * until it manages the screen. Resolves with { stop }.
 */
export async function startWindowManager(display) {
  const env = { ...process.env, DISPLAY: display };
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  const orphanGuard = () => wm.kill('SIGTERM');
  process.once('exit', orphanGuard);
  const { execFile } = await import('node:child_process');
  const managing = () => new Promise((resolve) => {
    // wmctrl answers only once a window manager has announced itself on the screen.
    execFile('wmctrl', ['-m'], { env }, (error) => resolve(!error));
  });
  for (let attempt = 0; !(await managing()); attempt++) {
    if (attempt > 100 || wm.exitCode !== null) throw new Error('openbox did not start');
    await sleep(100);
  }
  return {
    async stop() {
      process.off('exit', orphanGuard);
      if (wm.exitCode === null) {
        wm.kill('SIGTERM');
        await once(wm, 'exit');
      }
    },
  };
}

/** True when the embedded page is the real reader rather than the host's stand-in page. */
export { sleep };

/**
 * The native dialogs of the program `app()` on the display `display()` (both read when used, as
 * a test sets them up in its `before`), driven with real X key presses:
 * `xdotool(...args)`, the program's visible windows, and the window that appeared since a
 * list of them was taken (the dialog, once it has taken the keyboard).
 */
export function nativeDialogs(app, display) {
  const xdotool = async (...args) => {
    const { execFile } = await import('node:child_process');
    const { promisify } = await import('node:util');
    return promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: display() } });
  };
  async function visibleWindows() {
    try {
      const { stdout } = await xdotool('search', '--onlyvisible', '--pid', String(app().pid), '--name', '.*');
      return stdout.trim().split('\n').filter(Boolean);
    } catch {
      return [];  // xdotool fails when nothing matches
    }
  }
  async function dialog(known) {
    for (let i = 0; i < 200; i++) {
      const fresh = (await visibleWindows()).filter((id) => !known.includes(id));
      if (fresh.length) {
        await sleep(300);  // let it take its keyboard
        return fresh[fresh.length - 1];
      }
      await sleep(100);
    }
    throw new Error('no dialog appeared');
  }
  return { xdotool, visibleWindows, dialog };
}

/**
 * A page expression for the editor's draft as it shows it: its lines joined by LF. The field
 * lays out only the lines near the view, so this is the whole draft only for a short one.
 */
export const EDITOR_TEXT = "[...document.querySelectorAll('#editor-input > .cm-line')].map((line) => line.textContent).join('\\n')";

/** Waits until the editor shows `text` (a short draft); fails naming what it shows instead. */
export async function expectDraft(driver, text, timeoutMs = 5000) {
  try {
    await waitInPage(driver, `${EDITOR_TEXT} === ${JSON.stringify(text)}`, timeoutMs);
  } catch {
    const shown = await driver.executeScript(`return ${EDITOR_TEXT};`);
    throw new Error(`the editor shows ${JSON.stringify(shown)} instead of ${JSON.stringify(text)}`);
  }
}

/** Clicks "Editar" and waits for the editor's text to have the focus. */
export async function startEditing(driver) {
  await (await driver.findElement({ css: '#edit-document' })).click();
  await waitInPage(driver, "document.activeElement?.id === 'editor-input'");
}

/** Real key presses at the end of the draft (Ctrl+End first). */
export async function typeAtEnd(driver, text) {
  await (await driver.findElement({ css: '#editor-input' })).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(text).perform();
}
