#!/usr/bin/env node
// Editing benchmark in the real program: real key presses into large documents.
//
// Cases (each in a fresh program on its own document):
//   1mib-end     a 1 MiB document, typing at its end;
//   200k-start   a 200 KB document, typing on its first line (the engine lays out everything
//                after the caret again at each key in a plain text area);
//   5mb-end      a 5 MB document, typing at its end;
//   5mb-start    the same, typing on its first line;
//   paste-676k   676 KB pasted with a real Ctrl+V into a short document (the clipboard is
//                served by xclip on the benchmark's display).
// For each case:
// - key → screen: from the key event's time stamp to the first task after the next frame,
//   median and 95th percentile, next to a bare text area holding the same text in the same
//   engine, run and place (it replaces the window's content for its rounds; rounds alternate);
// - the preview after a pause: from the end of the 300 ms pause to the first change of the
//   preview that holds what was typed, and whether it is then in the preview's view;
// - for the paste: from Ctrl+V's key event to the first task after the next frame (the time the
//   window stands still), next to the same paste into the bare text area.
// The caret is put in place with real keys (Ctrl+End, Ctrl+Home), whatever the editor.
// The benchmark fails unless the whole document was in the editor and every key landed where
// it was meant to.
//
//   node bench/editor/run.mjs [rounds] [cases]   (cases: comma-separated, default all; needs
//                                                 tests/e2e's npm packages and a built program;
//                                                 VELINOR_BINARY picks another build; the paste
//                                                 case needs xclip)
import { spawn } from 'node:child_process';
import { expectSize, largeDocument } from '../lib/documents.mjs';
import {
  inPage, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 1);
/** WebDriver's codes of the keys used. */
const Key = { CONTROL: '\uE009', END: '\uE010', HOME: '\uE011', DELETE: '\uE017' };
const CASES = {
  '1mib-end': { bytes: 1024 * 1024, place: 'end' },
  '200k-start': { bytes: 200 * 1024, place: 'start' },
  '5mb-end': { bytes: 5 * 1024 * 1024, place: 'end' },
  '5mb-start': { bytes: 5 * 1024 * 1024, place: 'start' },
  'paste-676k': { bytes: 676 * 1024, paste: true },
};
const chosen = (process.argv[3] ?? Object.keys(CASES).join(',')).split(',');
for (const name of chosen) if (!CASES[name]) throw new Error(`unknown case ${name} (${Object.keys(CASES).join(', ')})`);
const BURSTS_PER_ROUND = 3;
const PAUSE_MS = 700;
const PREVIEW_DELAY_MS = 300;
const PREVIEW_WAIT_MS = 120000;
const LIMIT_MS = 900000;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : null;
};
const median = (values) => percentile(values, 50);
const ms = (value) => (value === null || value === undefined ? 'n/a' : `${value.toFixed(1)} ms`);

// The draft as the editor holds it: a text area's value, or the text of the CodeMirror view
// found from its content element (read only here, to check what was measured).
const DRAFT = `(() => {
  const input = document.getElementById('editor-input');
  if (input === null) return null;
  if ('value' in input) return input.value;
  return (input.cmTile?.root?.view ?? input.cmView?.view)?.state.doc.toString() ?? null;
})()`;

/** A word typed in one burst, unique in the document: letters only, so one key each. */
const burstWord = (round, burst) => `zqx${'abcdefghij'[round % 10]}${'klmnopqrst'[burst % 10]}w`;

/** A bare text area holding `text`, with the same font and size as the window, hidden. */
function addBareTextArea(driver, text) {
  return driver.executeScript(`
    const bare = document.createElement('textarea');
    bare.id = 'bench-bare';
    bare.value = arguments[0];
    bare.spellcheck = false;
    bare.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;display:none;font:14px/1.75 monospace;';
    document.body.append(bare);`, text);
}

/** Shows and focuses the bare text area in place of the window, or the window's editor. */
async function showTarget(driver, bare) {
  await driver.executeScript(`
    const bare = document.getElementById('bench-bare');
    document.getElementById('app').style.display = arguments[0] ? 'none' : '';
    bare.style.display = arguments[0] ? 'block' : 'none';
    (arguments[0] ? bare : document.getElementById('editor-input')).focus();`, bare);
  await sleep(300);
}

async function runCase(name, display) {
  if (CASES[name].paste) return runPaste(name, display);
  const { bytes, place } = CASES[name];
  const text = await largeDocument(bytes);
  expectSize(text, bytes, name);
  const folder = await makeFolder({ 'doc.md': text });
  const profile = await makeProfile();
  const app = await launch({ display, profile, args: [`${folder.root}/doc.md`] });
  const { driver } = app;
  try {
    await driver.manage().setTimeouts({ script: LIMIT_MS });
    await waitInPage(driver, "!!document.querySelector('#document h1') && !document.getElementById('reader-scroll').hasAttribute('aria-busy')", LIMIT_MS);
    await driver.executeScript(`
      window.__bench = { latencies: [], lastInput: 0, previewChanges: [] };
      document.addEventListener('keydown', (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__bench.latencies.push(performance.now() - start), 0));
      }, true);
      document.addEventListener('input', () => { window.__bench.lastInput = performance.now(); }, true);
      document.addEventListener('beforeinput', () => { window.__bench.lastInput = performance.now(); }, true);`);
    await driver.executeScript("document.getElementById('edit-document').click();");
    await waitInPage(driver, "document.activeElement?.id === 'editor-input'", LIMIT_MS);
    const opened = await driver.executeScript(`return (${DRAFT})?.length;`);
    const expected = text.replace(/\r\n?/g, '\n').length;
    if (opened !== expected) throw new Error(`${name}: the editor holds ${opened} characters of ${expected}`);

    await addBareTextArea(driver, text);

    const chord = (modifier, key) => driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
    const placeCaret = () => chord(Key.CONTROL, place === 'end' ? Key.END : Key.HOME);
    const show = async (bare) => {
      await showTarget(driver, bare);
      await placeCaret();
    };
    // Where the caret is, as an offset from the end (typing at the end) or the start.
    const caretFromEdge = (bare) => driver.executeScript(`
      const bare = arguments[0];
      const target = bare ? document.getElementById('bench-bare') : document.getElementById('editor-input');
      const view = target.cmTile?.root?.view ?? target.cmView?.view;
      const value = 'value' in target ? target.value : view.state.doc.toString();
      const at = 'value' in target ? target.selectionStart : view.state.selection.main.head;
      return { at, length: value.length, text: value };`, bare);

    const samples = { editor: [], bare: [] };
    const previews = [];
    let inView = 0;
    let typedIntoEditor = 0;
    for (let round = 0; round < ROUNDS; round++) {
      for (const target of round % 2 === 0 ? ['editor', 'bare'] : ['bare', 'editor']) {
        const bare = target === 'bare';
        await show(bare);
        for (let burst = 0; burst < BURSTS_PER_ROUND; burst++) {
          const word = `${burstWord(round, burst)} `;
          const before = await caretFromEdge(bare);
          await driver.executeScript(`
            window.__bench.latencies = [];
            window.__bench.previewChanges = [];
            const preview = document.getElementById('editor-preview');
            window.__bench.previewObserver?.disconnect();
            window.__bench.previewObserver = new MutationObserver(() => {
              const at = performance.now();
              const found = preview.textContent.includes(arguments[0]);
              let visible = false;
              if (found) {
                const walker = document.createTreeWalker(preview, NodeFilter.SHOW_TEXT);
                const view = preview.parentElement.getBoundingClientRect();
                for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
                  if (!node.data.includes(arguments[0])) continue;
                  const range = document.createRange();
                  range.selectNodeContents(node);
                  const box = range.getBoundingClientRect();
                  visible = box.bottom > view.top && box.top < view.bottom && box.height > 0;
                  break;
                }
              }
              window.__bench.previewChanges.push({ at, found, visible });
            });
            window.__bench.previewObserver.observe(preview, { childList: true, subtree: true, characterData: true });`, word.trim());
          for (const key of word) await driver.actions().sendKeys(key).perform();
          await sleep(PAUSE_MS);
          samples[target].push(...await driver.executeScript('return window.__bench.latencies;'));
          const after = await caretFromEdge(bare);
          const landed = place === 'end'
            ? after.text.endsWith(word) && after.length === before.length + word.length
            : after.text.slice(after.at - word.length, after.at) === word && after.length === before.length + word.length;
          if (!landed) throw new Error(`${name}: the keys of "${word}" did not land at the caret (${target}; ${before.length} → ${after.length} characters)`);
          if (bare) continue;
          typedIntoEditor++;
          const outcome = await inPage(driver, `
            const end = performance.now() + ${PREVIEW_WAIT_MS};
            for (;;) {
              const hit = window.__bench.previewChanges.find((change) => change.found);
              if (hit !== undefined) return { after: hit.at - window.__bench.lastInput - ${PREVIEW_DELAY_MS}, visible: hit.visible };
              if (performance.now() > end) return null;
              await new Promise((r) => setTimeout(r, 20));
            }`);
          if (outcome === null) throw new Error(`${name}: the preview never showed "${word.trim()}"`);
          previews.push(outcome.after);
          if (outcome.visible) inView++;
        }
      }
    }
    return { name, bytes: Buffer.byteLength(text), samples, previews, inView, typedIntoEditor };
  } finally {
    await app.quit();
    await profile.remove();
    await folder.remove();
  }
}

/** Serves `text` as the display's clipboard until the returned function is called. */
async function serveClipboard(display, text) {
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], {
    env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'ignore', 'pipe'],
  });
  let stderr = '';
  xclip.stderr.on('data', (chunk) => { stderr += chunk; });
  xclip.once('error', (error) => { stderr += String(error); });
  xclip.stdin.end(text);
  await sleep(500);
  if (xclip.exitCode !== null || stderr.includes('Error')) throw new Error(`xclip could not serve the clipboard: ${stderr}`);
  return () => xclip.kill('SIGTERM');
}

async function runPaste(name, display) {
  const { bytes } = CASES[name];
  const pasted = (await largeDocument(bytes)).replace(/\r\n?/g, '\n');
  expectSize(pasted, bytes, name);
  const start = '# Colar\n\nTexto antes.\n';
  const folder = await makeFolder({ 'doc.md': start });
  const profile = await makeProfile();
  const stopClipboard = await serveClipboard(display, pasted);
  const app = await launch({ display, profile, args: [`${folder.root}/doc.md`] });
  const { driver } = app;
  try {
    await driver.manage().setTimeouts({ script: LIMIT_MS });
    await waitInPage(driver, "!!document.querySelector('#document h1') && !document.getElementById('reader-scroll').hasAttribute('aria-busy')", LIMIT_MS);
    await driver.executeScript(`
      window.__bench = { latencies: [] };
      document.addEventListener('keydown', (event) => {
        if (event.key !== 'v' || !event.ctrlKey) return;
        const start = event.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__bench.latencies.push(performance.now() - start), 0));
      }, true);`);
    await driver.executeScript("document.getElementById('edit-document').click();");
    await waitInPage(driver, "document.activeElement?.id === 'editor-input'", LIMIT_MS);
    await addBareTextArea(driver, '');
    const chord = (key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    const length = (bare) => driver.executeScript(`
      const target = arguments[0] ? document.getElementById('bench-bare') : document.getElementById('editor-input');
      if ('value' in target) return target.value.length;
      return (target.cmTile?.root?.view ?? target.cmView?.view).state.doc.length;`, bare);
    const samples = { editor: [], bare: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const target of round % 2 === 0 ? ['editor', 'bare'] : ['bare', 'editor']) {
        const bare = target === 'bare';
        await showTarget(driver, bare);
        await chord(Key.END);
        const before = await length(bare);
        await driver.executeScript('window.__bench.latencies = [];');
        await chord('v');
        await waitInPage(driver, 'window.__bench.latencies.length > 0', LIMIT_MS);
        samples[target].push(...await driver.executeScript('return window.__bench.latencies;'));
        const after = await length(bare);
        // The text area may normalise a character or two of the clipboard's text (line ends).
        if (Math.abs(after - before - pasted.length) > 2) throw new Error(`${name}: the paste did not land whole (${target}; ${before} → ${after} characters, ${pasted.length} pasted)`);
        // Back to the short document for the next round (not measured).
        await chord('a');
        await driver.actions().sendKeys(Key.DELETE).perform();
        await sleep(PAUSE_MS);
      }
    }
    return { name, bytes: Buffer.byteLength(pasted), samples, previews: [], inView: 0, typedIntoEditor: 0 };
  } finally {
    await app.quit();
    stopClipboard();
    await profile.remove();
    await folder.remove();
  }
}

const display = await startDisplay();
try {
  const results = [];
  for (const name of chosen) {
    const result = await runCase(name, display.display);
    results.push(result);
    console.log(`${name}: ${(result.bytes / 1048576).toFixed(2)} MiB, editor key → screen median ${ms(median(result.samples.editor))}, `
      + `p95 ${ms(percentile(result.samples.editor, 95))} (n=${result.samples.editor.length}); bare text area median `
      + `${ms(median(result.samples.bare))}, p95 ${ms(percentile(result.samples.bare, 95))}; preview after the pause median `
      + `${ms(median(result.previews))}, edit in the preview's view ${result.inView}/${result.typedIntoEditor}`);
  }
  console.log(`\n| Case | Editor key → screen median | p95 | Bare text area median | p95 | Editor / bare (median) | Preview after the pause (median) | Edit in view |`);
  console.log('|---|---|---|---|---|---|---|---|');
  for (const r of results) {
    const e = median(r.samples.editor);
    const b = median(r.samples.bare);
    console.log(`| ${r.name} | ${ms(e)} | ${ms(percentile(r.samples.editor, 95))} | ${ms(b)} | ${ms(percentile(r.samples.bare, 95))} | `
      + `${(e / b).toFixed(2)}× | ${ms(median(r.previews))} | ${r.inView}/${r.typedIntoEditor} |`);
  }
} finally {
  await display.stop();
}
