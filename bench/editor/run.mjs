#!/usr/bin/env node
// Editing benchmark in the real program: typing into a 1 MB document.
//
// - Keystroke-to-paint latency (median and 95th percentile) of the editor, against a bare page
//   holding only a text area with the same text, in the same engine and the same run: the
//   bare text area replaces the window's content for its rounds, and the rounds alternate.
//   Keys are real WebDriver key presses, typed in bursts with a pause after each one long
//   enough for the preview to refresh, so a keystroke that meets a preview landing is counted.
//   Latency is measured in the page, from the key event's time stamp to the first task after
//   the next frame.
// - The preview's refresh time (from the end of the typing pause to the new preview shown)
//   against the reading view's render of the same text ("Voltar à leitura", which renders the
//   document on screen again without reading it).
//
//   node bench/editor/run.mjs [rounds]     (needs tests/e2e's npm packages and a built program;
//                                           VELINOR_BINARY picks another build)
import { open } from 'node:fs/promises';
import path from 'node:path';
import {
  corpusDir, inPage, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const BURSTS_PER_ROUND = 3;
const KEYS_PER_BURST = 12;
const PAUSE_MS = 700;
const DOCUMENT_BYTES = 1024 * 1024;
const PREVIEW_DELAY_MS = 300;
const PREVIEW_WAIT_MS = 120000;
/** WebDriver's code for the Enter key. */
const ENTER = '\uE007';

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const median = (values) => percentile(values, 50);
const ms = (value) => `${value.toFixed(1)} ms`;

/** The first MiB of a real manual, cut at a line end. */
async function document() {
  const handle = await open(path.join(corpusDir, 'large-markdown/rclone-MANUAL.md'));
  const { buffer } = await handle.read(Buffer.alloc(DOCUMENT_BYTES), 0, DOCUMENT_BYTES, 0);
  await handle.close();
  const text = buffer.toString('utf8');
  return `# Manual\n\n${text.slice(0, text.lastIndexOf('\n') + 1)}`;
}

const display = await startDisplay();
const profile = await makeProfile();
const folder = await makeFolder({ 'manual.md': await document() });
const app = await launch({ display: display.display, profile, args: [path.join(folder.root, 'manual.md')] });
const { driver } = app;
// A 1 MiB document renders for seconds on a busy machine.
await driver.manage().setTimeouts({ script: 600000 });
try {
  await waitInPage(driver, "document.getElementById('reader-scroll')?.hidden === false && !!document.querySelector('#document h1')", 600000);

  // Instruments the page: key latency samples, and the moments the preview and the reading
  // view were replaced.
  await driver.executeScript(`
    window.__bench = { latencies: [], lastInput: 0, previewShown: [], documentShown: [] };
    document.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__bench.latencies.push(performance.now() - start), 0));
    }, true);
    document.addEventListener('input', () => { window.__bench.lastInput = performance.now(); }, true);
    const watch = (id, list) => new MutationObserver(() => list.push(performance.now()))
      .observe(document.getElementById(id), { childList: true });
    watch('editor-preview', window.__bench.previewShown);
    watch('document', window.__bench.documentShown);`);

  // The reading view's render of the text, and the preview's first render on opening the editor.
  const readingRenders = [];
  const openingPreviews = [];
  for (let i = 0; i < ROUNDS; i++) {
    const entered = await inPage(driver, `
      const shown = window.__bench.previewShown.length;
      const started = performance.now();
      document.getElementById('edit-document').click();
      while (window.__bench.previewShown.length === shown) await new Promise((r) => setTimeout(r, 5));
      return window.__bench.previewShown.at(-1) - started;`);
    openingPreviews.push(entered);
    const left = await inPage(driver, `
      const shown = window.__bench.documentShown.length;
      const started = performance.now();
      document.getElementById('exit-edit').click();
      while (window.__bench.documentShown.length === shown) await new Promise((r) => setTimeout(r, 5));
      return window.__bench.documentShown.at(-1) - started;`);
    readingRenders.push(left);
  }

  await driver.executeScript("document.getElementById('edit-document').click();");
  await waitInPage(driver, "document.activeElement?.id === 'editor-input'");
  await driver.executeScript(`
    const input = document.getElementById('editor-input');
    input.setSelectionRange(input.value.length, input.value.length);`);

  // The bare page: only a text area with the same text, as tall as the window.
  await driver.executeScript(`
    const bare = document.createElement('textarea');
    bare.id = 'bench-bare';
    bare.value = document.getElementById('editor-input').value;
    bare.spellcheck = false;
    bare.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;display:none;font:14px/1.75 monospace;';
    document.body.append(bare);`);
  const show = (bare) => driver.executeScript(`
    const bare = document.getElementById('bench-bare');
    document.getElementById('app').style.display = arguments[0] ? 'none' : '';
    bare.style.display = arguments[0] ? 'block' : 'none';
    const target = arguments[0] ? bare : document.getElementById('editor-input');
    target.focus();
    target.setSelectionRange(target.value.length, target.value.length);`, bare);

  const samples = { editor: [], bare: [] };
  const previewRefreshes = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const target of round % 2 === 0 ? ['editor', 'bare'] : ['bare', 'editor']) {
      await show(target === 'bare');
      await sleep(300);
      for (let burst = 0; burst < BURSTS_PER_ROUND; burst++) {
        await driver.executeScript('window.__bench.latencies = [];');
        const shownBefore = await driver.executeScript('return window.__bench.previewShown.length;');
        for (let key = 0; key < KEYS_PER_BURST; key++) {
          await driver.actions().sendKeys(key === KEYS_PER_BURST - 1 ? ENTER : 'abcdefghijk'[key]).perform();
        }
        await sleep(PAUSE_MS);
        samples[target].push(...await driver.executeScript('return window.__bench.latencies;'));
        if (target === 'editor') {
          // Waits (without typing) for the preview of this burst, however long it takes.
          const refresh = await inPage(driver, `
            const before = arguments[0];
            const end = performance.now() + ${PREVIEW_WAIT_MS};
            while (window.__bench.previewShown.length === before && performance.now() < end) await new Promise((r) => setTimeout(r, 10));
            if (window.__bench.previewShown.length === before) return null;
            return window.__bench.previewShown.at(-1) - window.__bench.lastInput - ${PREVIEW_DELAY_MS};`, shownBefore);
          if (refresh !== null) previewRefreshes.push(refresh);
        }
      }
    }
  }
  await show(false);

  const line = (name, values) => `${name.padEnd(34)} median ${ms(median(values)).padStart(10)}   p95 ${ms(percentile(values, 95)).padStart(10)}   (n=${values.length})`;
  console.log(`Typing into a ${(DOCUMENT_BYTES / 1024 / 1024).toFixed(0)} MiB document, ${ROUNDS} rounds`);
  console.log(line('keystroke to paint, editor', samples.editor));
  console.log(line('keystroke to paint, bare textarea', samples.bare));
  console.log(`ratio editor / bare: median ${(median(samples.editor) / median(samples.bare)).toFixed(2)}×, `
    + `p95 ${(percentile(samples.editor, 95) / percentile(samples.bare, 95)).toFixed(2)}×`);
  console.log(line('preview refresh after a pause', previewRefreshes));
  console.log(line('preview on opening the editor', openingPreviews));
  console.log(line('reading view render (same text)', readingRenders));
  console.log(`ratio preview refresh / reading render: median ${(median(previewRefreshes) / median(readingRenders)).toFixed(2)}×`);
} finally {
  await app.quit();
  await profile.remove();
  await folder.remove();
  await display.stop();
}
