// The built page in Chromium (WebView2's own engine) as the Windows program hosts it: the
// host's real Windows bridge script injected at document start, a stand-in chrome.webview that
// takes a drop's files the way the window does, and every bridge call answered by the real
// command table through the command console.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { NATIVE_BUILD, startConsole, type ConsoleProcess } from './support/console-process';
import { useRealPage } from './support/real-page';

const real = useRealPage();

// 3 × 2 red pixels: a size the page can only show if every byte arrived.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000030000000208060000009d74661a0000001149444154789c63f8cfc0f01f86199039009b7e0bf572b0b93c0000000049454e44ae426082',
  'hex',
);

/** The script the Windows host injects, as the host itself writes it. */
const windowsBridgeScript = () => execFileSync(join(NATIVE_BUILD, 'tests/tools/bridge-script'), ['windows'], { encoding: 'utf8' });

function makeFolder(files: Record<string, string | Buffer>): string {
  const root = mkdtempSync(join(tmpdir(), 'velinor-windows-page-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), content);
  }
  return root;
}

interface HostedPage {
  page: Page;
  problems: string[];
  /** Each message the page posted with objects, with the paths the host read from them. */
  posted: Array<{ message: unknown; paths: string[] }>;
}

/**
 * Opens the page with the Windows bridge script and a stand-in chrome.webview. `dropFiles` maps
 * a file's name to its full path: what ICoreWebView2File::get_Path gives the host for it.
 */
async function openHosted(commands: ConsoleProcess, dropFiles: Record<string, string>, setEmit: (emit: HostedEmit) => void): Promise<HostedPage> {
  const context = await real.browser.newContext({ viewport: { width: 1280, height: 850 }, colorScheme: 'light' });
  const page = await context.newPage();
  const problems: string[] = [];
  const posted: HostedPage['posted'] = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));

  // The window's WebMessageReceived: only the drop's own message is taken, its files' paths
  // recorded in order and handed to the input state, which announces them.
  await page.exposeFunction('__velinorPostToHost', (message: unknown, paths: string[]) => {
    posted.push({ message, paths });
    if (message === 'velinor:paths-dropped') commands.drop(paths);
  });
  await page.addInitScript((names: Record<string, string>) => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
    const post = (window as unknown as { __velinorPostToHost(message: unknown, paths: string[]): void }).__velinorPostToHost;
    const chrome = ((window as unknown as { chrome?: Record<string, unknown> }).chrome ??= {});
    chrome.webview = {
      postMessage() {},
      addEventListener() {},
      removeEventListener() {},
      // WebView2 hands each File over as an ICoreWebView2File whose path the host reads.
      postMessageWithAdditionalObjects(message: unknown, objects: ArrayLike<File>) {
        const paths: string[] = [];
        for (const file of Array.from(objects)) {
          const path = names[file.name];
          if (path !== undefined) paths.push(path);
        }
        post(message, paths);
      },
    };
  }, dropFiles);
  await page.addInitScript({ content: windowsBridgeScript() });

  // The page's transport: every POST to /ipc/<command>, also the render worker's, answered
  // by the console as the window answers it (200 with the result or bytes, 400 with the
  // rejection value).
  await context.route(/\/ipc\/[a-z_]+$/, async (route) => {
    const request = route.request();
    const command = new URL(request.url()).pathname.slice('/ipc/'.length);
    const reply = await commands.call(command, JSON.parse(request.postData() ?? '{}'));
    if ('error' in reply) {
      await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(reply.error) });
    } else if (command === 'read_image') {
      const bytes = Buffer.from((reply.ok as { base64: string }).base64, 'base64');
      await route.fulfill({ status: 200, contentType: 'application/octet-stream', body: bytes });
    } else {
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply.ok) });
    }
  });
  setEmit((event, payload) => page.evaluate(([e, p]) => window.velinorHost!.emit!(e, p), [event, payload] as const));
  await page.goto(`${real.base}/`);
  return { page, problems, posted };
}

type HostedEmit = (event: string, payload: unknown) => Promise<unknown>;

const heading = (page: Page, title: string) =>
  page.waitForFunction((t) => document.querySelector('#document h1')?.textContent === t && !document.getElementById('reader-scroll')!.hidden, title);

describe('the page hosted as on Windows, answered by the real command table', () => {
  let docs: string;
  let dropped: string;
  let commands: ConsoleProcess;
  let hosted: HostedPage;
  /** Events the console wrote, in order. */
  let events: Array<[string, unknown]>;

  beforeEach(async () => {
    docs = makeFolder({
      'README.md': '# Guia\n\n![pixels](img/pixels.png)\n\nTexto.\n',
      'outro.md': '# Outro\n\nSegundo documento.\n',
      'img/pixels.png': PNG,
    });
    dropped = makeFolder({ 'solto.md': '# Solto\n', 'depois.md': '# Depois\n' });
    events = [];
    let emit: HostedEmit | undefined;
    commands = startConsole(docs, (event, payload) => {
      events.push([event, payload]);
      // An event that comes while the test closes its page reaches nobody, as in the window.
      emit?.(event, payload).catch(() => undefined);
    });
    hosted = await openHosted(commands, { 'solto.md': join(dropped, 'solto.md'), 'depois.md': join(dropped, 'depois.md') }, (e) => (emit = e));
  });
  afterEach(async () => {
    await hosted?.page.context().close();
    await commands?.stop();
    rmSync(docs, { recursive: true, force: true });
    rmSync(dropped, { recursive: true, force: true });
  });

  it('opens the start folder, reads its documents and shows an image from its bytes', async () => {
    const { page, problems } = hosted;
    expect(await page.evaluate(() => window.velinorHost?.platform)).toBe('windows');
    await heading(page, 'Guia');
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>('#document img[src^="blob:"]');
      return img !== null && img.complete && img.naturalWidth > 0;
    });
    expect(await page.$eval('#document img', (img: HTMLImageElement) => [img.alt, img.naturalWidth, img.naturalHeight])).toEqual(['pixels', 3, 2]);
    expect(await page.$$eval('#file-tree button.file-entry', (b) => b.map((e) => (e as HTMLElement).dataset.path))).toEqual(['outro.md', 'README.md']);

    await page.click('#file-tree button[data-path="outro.md"]');
    await heading(page, 'Outro');
    expect(await page.textContent('#document p')).toBe('Segundo documento.');
    expect(problems).toEqual([]);
  });

  it('saves an edited document to disk', async () => {
    const { page, problems } = hosted;
    await heading(page, 'Guia');
    await page.click('#file-tree button[data-path="outro.md"]');
    await heading(page, 'Outro');
    await page.click('#edit-document');
    await page.waitForFunction(() => document.activeElement?.id === 'editor-input');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Salvo pelo editor.');
    await page.waitForFunction(() => document.getElementById('editor-state')?.textContent === 'Alterações pendentes');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.getElementById('editor-state')?.textContent === 'Sem alterações');
    expect(readFileSync(join(docs, 'outro.md'), 'utf8')).toBe('# Outro\n\nSegundo documento.\nSalvo pelo editor.');
    expect(problems).toEqual([]);
  });

  it('hands a drop over with postMessageWithAdditionalObjects; the host records it in order and the page opens the first file', async () => {
    const { page, problems, posted } = hosted;
    await heading(page, 'Guia');
    // Explorer's drop reaches the page's document: the host's script takes it from there.
    const overlay = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['# Solto\n'], 'solto.md'));
      transfer.items.add(new File(['# Depois\n'], 'depois.md'));
      return transfer;
    });
    await page.dispatchEvent('body', 'dragenter', { dataTransfer: overlay });
    await page.waitForSelector('#drop-overlay:not([hidden])', { state: 'attached' });
    await page.dispatchEvent('body', 'drop', { dataTransfer: overlay });
    await heading(page, 'Solto');

    const paths = [join(dropped, 'solto.md'), join(dropped, 'depois.md')];
    expect(posted).toEqual([{ message: 'velinor:paths-dropped', paths }]);
    expect(events.filter(([event]) => event === 'paths-dropped')).toEqual([['paths-dropped', paths]]);
    // The dropped file's folder is now the workspace (its tree is listed after the document shows).
    await page.waitForFunction(() =>
      [...document.querySelectorAll<HTMLElement>('#file-tree button.file-entry')].map((e) => e.dataset.path).join('|') === 'depois.md|solto.md');
    expect(problems).toEqual([]);
  });

  it('shows the Windows texts', async () => {
    const { page, problems } = hosted;
    await heading(page, 'Guia');
    await page.click('#settings');
    await page.waitForSelector('#settings-dialog[open]');
    expect(await page.textContent('#integration-title')).toBe('Integração com Windows');
    expect(await page.$$eval('#settings-dialog .settings-note', (n) => n.map((e) => e.textContent))).toContain(
      'No Windows 11, a opção fica em Mostrar mais opções. Cada arquivo abre em uma nova janela. Seu aplicativo padrão para Markdown é preservado.',
    );
    expect(await page.$eval('#settings-dialog .settings-note strong', (s) => s.textContent)).toBe('Mostrar mais opções');
    expect(problems).toEqual([]);
  });
});
