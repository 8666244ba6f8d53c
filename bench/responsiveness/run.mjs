#!/usr/bin/env node
// Is the window ever frozen? One table of how soon input is answered while a document loads,
// and of the other moments a user waits for, Velinor next to the bare engine (and the peers
// where they apply). Every figure is measured in this run, on this machine:
//   latency  real pointer moves and key presses (XTEST, through xdotool) every 100 ms each while
//            a 5 MB document loads, in Velinor (opened from the tree) and in the bare engine
//            (MiniBrowser loading the same converted HTML with the program's style sheet), in
//            alternating rounds; an input's answer is the first frame after the page handled it
//            or a later input of its kind (the engine merges moves that wait), timed from just
//            before xdotool was started; the 2 s after the load give the idle floor.
//   f5       the 2.9 MB manual opened from the tree, then F5, in the same window: from the click
//            and from the key to the page's marks (first screen painted, whole document).
//   find, preview, paste, peers, start: bench/find, bench/editor (1mib-end, paste-676k),
//            bench/peers (the manual with its F5, the 200 KB README; Velinor, Okular, the bare
//            engine) and bench/startup, run as they are; their figures are read off their output.
//
//   node bench/responsiveness/run.mjs [--rounds N] [--only latency,f5,find,preview,paste,peers,start]
//   (needs a build, web/dist and the npm packages of web/ and tests/e2e; peers needs what
//   bench/peers/run.sh installs; VELINOR_BINARY picks another build)
//
// It fails loudly when it did not measure what it says: a document not shown whole, a load
// whose marks were not all seen, inputs never answered, a benchmark whose figures are missing.
import { execFile as execFileCallback, spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { bareEnginePage, expectShown, largeDocument, shownTextLength } from '../lib/documents.mjs';
import {
  corpusDir, launch, makeFolder, makeProfile, repoRoot, sleep, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const execFile = promisify(execFileCallback);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const INPUT_EVERY_MS = 100;
const IDLE_MS = 2000;
const LIMIT_MS = 600_000;
const ALL = ['latency', 'f5', 'find', 'preview', 'paste', 'peers', 'start'];

function parseOptions(argv) {
  const options = { rounds: 3, only: ALL };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--rounds') options.rounds = Math.max(1, Number(argv[++i]));
    else if (argv[i] === '--only') options.only = argv[++i].split(',');
    else throw new Error(`unknown option ${argv[i]}`);
  }
  for (const name of options.only) if (!ALL.includes(name)) throw new Error(`unknown row ${name} (${ALL.join(', ')})`);
  return options;
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : null;
};
const median = (values) => percentile(values, 0.5);
const ms = (value) => (value === null || value === undefined ? '–' : `${Math.round(value)} ms`);
const now = () => performance.timeOrigin + performance.now();

// ---------------------------------------------------------------------------------------------
// Input answered while a document loads

// Installed in the page before the load: each handled input with the frame that follows it.
const ANSWERS = `
  window.velinorAnswers = { pointer: [], key: [] };
  const epoch = () => performance.timeOrigin + performance.now();
  const note = (kind) => () => {
    const handled = epoch();
    requestAnimationFrame(() => window.velinorAnswers[kind].push([handled, epoch()]));
  };
  addEventListener('mousemove', note('pointer'), true);
  addEventListener('keydown', note('key'), true);`;

/**
 * Real input every INPUT_EVERY_MS per kind until `done()` (asked every 500 ms, apart from the
 * inputs, since it may wait for a busy page) gives the moment the load ended, and IDLE_MS more;
 * returns the send times.
 */
async function sendInputs(display, box, done) {
  let endedAt = null;
  let polling = true;
  const poller = (async () => {
    while (polling && endedAt === null) {
      try {
        endedAt = await done();
      } catch {
        // A page being replaced answers nothing for a moment.
      }
      await sleep(500);
    }
  })();
  const stop = () => endedAt !== null && now() - endedAt > IDLE_MS;
  const env = { ...process.env, DISPLAY: display };
  const points = [[0.55, 0.45], [0.6, 0.5]].map(([x, y]) => [Math.round(box.x + box.width * x), Math.round(box.y + box.height * y)]);
  const sent = { pointer: [], key: [] };
  const started = now();
  // Keys go to the window under the pointer (no window manager here).
  await execFile('xdotool', ['mousemove', ...points[0].map(String)], { env });
  for (let i = 0; !stop(); i++) {
    if (now() - started > LIMIT_MS) break;
    const due = now() + INPUT_EVERY_MS / 2;
    const kind = i % 2 === 0 ? 'pointer' : 'key';
    sent[kind].push(now());
    const args = kind === 'pointer' ? ['mousemove', ...points[(i >> 1) % 2 === 0 ? 1 : 0].map(String)] : ['key', 'shift'];
    await execFile('xdotool', args, { env });
    await sleep(Math.max(0, due - now()));
  }
  polling = false;
  await poller;
  if (endedAt === null) throw new Error('the load did not end within the limit');
  return sent;
}

/** Each send's wait for its answer (see the header); fails when inputs went unanswered. */
function latencies(sent, answers, what) {
  const waits = sent.map((at) => {
    const answer = answers.find(([handled]) => handled >= at);
    return answer === undefined ? null : answer[1] - at;
  });
  const unanswered = waits.filter((w) => w === null).length;
  if (unanswered > 1) throw new Error(`${what}: ${unanswered} of ${sent.length} inputs were never handled by the page`);
  return waits.filter((w) => w !== null);
}

/** Splits the waits of one round into during [from, to) and after `to`. */
function split(sent, answers, from, to, what) {
  const during = sent.filter((at) => at >= from && at < to);
  const idle = sent.filter((at) => at >= to + 300);
  if (during.length < 5) throw new Error(`${what}: only ${during.length} inputs fell within the load`);
  return { during: latencies(during, answers, `${what} (during the load)`), idle: latencies(idle, answers, `${what} (idle)`) };
}

async function velinorLatencyRound(display, folder, expected) {
  const profile = await makeProfile();
  const app = await launch({ display, profile, args: [folder] });
  try {
    await waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === 'Leia-me'`, 60000);
    await app.driver.manage().setTimeouts({ script: LIMIT_MS });
    const box = await app.driver.executeScript(`${ANSWERS}
      const r = document.getElementById('reader-scroll').getBoundingClientRect();
      return { x: screenX + r.x, y: screenY + r.y, width: r.width, height: r.height };`);
    await sleep(500);
    await app.driver.executeScript(`setTimeout(() => document.querySelector('#file-tree button.file-entry[data-path="grande.md"]').click(), 50);`);
    const sent = await sendInputs(display, box, async () => (
      await app.driver.executeScript("return performance.getEntriesByName('document-complete').length > 1") ? now() : null));
    const page = await app.driver.executeScript(`
      const at = (name) => performance.getEntriesByName(name).map((m) => performance.timeOrigin + m.startTime);
      return { answers: window.velinorAnswers, loading: at('loading-shown'), complete: at('document-complete'),
        shown: document.getElementById('document').textContent.length };`);
    // The README's load comes first: the 5 MB load is the last of each mark.
    const from = page.loading.at(-1);
    const to = page.complete.at(-1);
    if (page.loading.length < 2 || page.complete.length < 2 || !(to > from)) {
      throw new Error(`Velinor: the 5 MB load's marks were not all seen (loading-shown ${page.loading.length}, document-complete ${page.complete.length})`);
    }
    expectShown(page.shown, expected, 'Velinor latency round');
    return { loadMs: to - from, pointer: split(sent.pointer, page.answers.pointer, from, to, 'Velinor pointer'),
      key: split(sent.key, page.answers.key, from, to, 'Velinor keys') };
  } finally {
    await app.quit();
    await profile.remove();
  }
}

async function bareLatencyRound(display, blank, page, expected) {
  const profile = await makeProfile();
  // Composited in software, as Velinor's window is (MiniBrowser has no option for it).
  profile.env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
  const browser = await launch({ display, profile, browser: { name: 'MiniBrowser', binary: MINIBROWSER } });
  try {
    await browser.driver.manage().setTimeouts({ pageLoad: LIMIT_MS, script: LIMIT_MS });
    await browser.driver.get(`file://${blank}`);
    const box = await browser.driver.executeScript('return { x: screenX, y: screenY + (outerHeight - innerHeight), width: innerWidth, height: innerHeight };');
    await sleep(500);
    await browser.driver.executeScript(`setTimeout(() => { location.href = ${JSON.stringify(`file://${page}`)}; }, 50);`);
    let result = null;
    const sent = await sendInputs(display, box, async () => {
      result = await browser.driver.executeScript('return window.velinorLoaded ? { loaded: window.velinorLoaded, start: performance.timeOrigin } : null');
      return result === null ? null : now();
    });
    const answers = await browser.driver.executeScript(`return { answers: window.velinorAnswers,
      shown: document.querySelector('article').textContent.length };`);
    expectShown(answers.shown, expected, 'bare engine latency round');
    return { loadMs: result.loaded - result.start, pointer: split(sent.pointer, answers.answers.pointer, result.start, result.loaded, 'bare engine pointer'),
      key: split(sent.key, answers.answers.key, result.start, result.loaded, 'bare engine keys') };
  } finally {
    await browser.quit();
    await profile.remove();
  }
}

/** The converted HTML with the program's style sheet and the answer recorder, and a blank page. */
async function bareEnginePages(text, folder) {
  const recorder = `<script>${ANSWERS}
    addEventListener('load', () => requestAnimationFrame(() => { window.velinorLoaded = performance.timeOrigin + performance.now(); }));</script>`;
  const page = await bareEnginePage(text, folder, recorder);
  const blank = path.join(folder, 'blank.html');
  await writeFile(blank, '<!doctype html><meta charset="utf-8"><title>pronto</title>');
  return { page, blank };
}

async function measureLatency(display, rounds) {
  const text = await largeDocument(5 * 1024 * 1024);
  const expected = await shownTextLength(text);
  const docs = await makeFolder({ 'README.md': '# Leia-me\n\nUma pasta com um documento grande.\n', 'grande.md': text });
  const { page, blank } = await bareEnginePages(text, docs.root);
  const runs = { velinor: [], engine: [] };
  try {
    for (let i = 0; i < rounds; i++) {
      const v = await velinorLatencyRound(display, docs.root, expected);
      runs.velinor.push(v);
      console.log(`latency round ${i + 1}, Velinor: load ${ms(v.loadMs)}; pointer p95 ${ms(percentile(v.pointer.during, 0.95))}, `
        + `keys p95 ${ms(percentile(v.key.during, 0.95))} (${v.pointer.during.length}+${v.key.during.length} inputs)`);
      const b = await bareLatencyRound(display, blank, page, expected);
      runs.engine.push(b);
      console.log(`latency round ${i + 1}, bare engine: load ${ms(b.loadMs)}; pointer p95 ${ms(percentile(b.pointer.during, 0.95))}, `
        + `keys p95 ${ms(percentile(b.key.during, 0.95))} (${b.pointer.during.length}+${b.key.during.length} inputs)`);
    }
  } finally {
    await docs.remove();
  }
  return runs;
}

// ---------------------------------------------------------------------------------------------
// F5 on the manual against opening it from the tree

async function f5Round(display, folder, expected) {
  const profile = await makeProfile();
  const app = await launch({ display, profile, args: [folder] });
  const marks = `
    const at = (name) => performance.getEntriesByName(name).map((m) => performance.timeOrigin + m.startTime);
    return { painted: at('document-painted'), complete: at('document-complete'),
      busy: document.getElementById('reader-scroll').hasAttribute('aria-busy'),
      shown: document.getElementById('document').textContent.length };`;
  const waitComplete = async (count) => {
    for (const deadline = now() + LIMIT_MS; now() < deadline; await sleep(200)) {
      const m = await app.driver.executeScript(marks);
      if (m.complete.length >= count && !m.busy) return m;
    }
    throw new Error(`F5: load ${count} was not seen whole within the limit`);
  };
  try {
    await waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === 'Leia-me'`, 60000);
    const box = await app.driver.executeScript(`const r = document.getElementById('reader-scroll').getBoundingClientRect();
      return { x: screenX + r.x + r.width / 2, y: screenY + r.y + r.height / 2 };`);
    await sleep(500);
    const clicked = await app.driver.executeScript(`const at = performance.timeOrigin + performance.now();
      document.querySelector('#file-tree button.file-entry[data-path="rclone-MANUAL.md"]').click(); return at;`);
    const opened = await waitComplete(2);
    expectShown(opened.shown, expected, 'manual opened from the tree');
    await sleep(1000);
    const env = { ...process.env, DISPLAY: display };
    await execFile('xdotool', ['mousemove', String(Math.round(box.x)), String(Math.round(box.y))], { env });
    await sleep(300);
    const pressed = now();
    await execFile('xdotool', ['key', 'F5'], { env });
    const reloaded = await waitComplete(3);
    expectShown(reloaded.shown, expected, 'manual after F5');
    return {
      tree: { painted: opened.painted[1] - clicked, complete: opened.complete[1] - clicked },
      f5: { painted: reloaded.painted[2] - pressed, complete: reloaded.complete[2] - pressed },
    };
  } finally {
    await app.quit();
    await profile.remove();
  }
}

async function measureF5(display, rounds) {
  const text = await readFile(path.join(corpusDir, 'large-markdown/rclone-MANUAL.md'), 'utf8');
  const expected = await shownTextLength(text);
  const docs = await makeFolder({ 'README.md': '# Leia-me\n\nO manual do rclone.\n', 'rclone-MANUAL.md': text });
  const runs = [];
  try {
    for (let i = 0; i < rounds; i++) {
      const r = await f5Round(display, docs.root, expected);
      runs.push(r);
      console.log(`F5 round ${i + 1}: from the tree first screen ${ms(r.tree.painted)}, whole ${ms(r.tree.complete)}; `
        + `F5 first screen ${ms(r.f5.painted)}, whole ${ms(r.f5.complete)}`);
    }
  } finally {
    await docs.remove();
  }
  return runs;
}

// ---------------------------------------------------------------------------------------------
// The other benchmarks, run as they are

/** Runs a benchmark script, echoing its output; fails when it fails. */
function runBenchmark(script, args) {
  return new Promise((resolve, reject) => {
    console.log(`\n$ node ${path.relative(repoRoot, script)} ${args.join(' ')}`);
    const child = spawn(process.execPath, [script, ...args], { cwd: repoRoot, stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      process.stdout.write(chunk);
    });
    child.on('exit', (code) => (code === 0 ? resolve(output) : reject(new Error(`${script} ended with ${code}`))));
  });
}

/** The first capture of `pattern` in a benchmark's output; fails loudly without it. */
function figure(output, pattern, what) {
  const match = pattern.exec(output);
  if (match === null) throw new Error(`${what}: not found in the benchmark's output (${pattern})`);
  return match.slice(1);
}

/** The cells of the Markdown table row whose first cell is `first`. */
function tableRow(output, first, what) {
  const line = output.split('\n').find((l) => l.startsWith(`| ${first} |`));
  if (line === undefined) throw new Error(`${what}: no row "${first}" in the benchmark's output`);
  return line.split('|').slice(1, -1).map((cell) => cell.trim());
}

async function otherBenchmarks(options) {
  const rows = [];
  const bench = (name) => path.join(repoRoot, 'bench', name, 'run.mjs');
  const wanted = (row) => options.only.includes(row);
  if (wanted('find')) {
    const out = await runBenchmark(bench('find'), [String(options.rounds)]);
    // One line per query: "the", "remote", "checksum".
    const queries = [...out.matchAll(/^"([^"]+)": .*? on screen (\d+) ms, active match in view (\d+) ms/gm)];
    if (queries.length === 0) throw new Error('find: no figures in its output');
    rows.push(['find in a 5 MB document, after the pause → count shown / active match in view',
      queries.map(([, query, count, mark]) => `"${query}" ${count} / ${mark} ms`).join(', '), '–']);
  }
  if (wanted('preview') || wanted('paste')) {
    const cases = [wanted('preview') && '1mib-end', wanted('paste') && 'paste-676k'].filter(Boolean);
    const out = await runBenchmark(bench('editor'), ['1', cases.join(',')]);
    if (wanted('preview')) {
      const cells = tableRow(out, '1mib-end', 'editor preview');
      rows.push(['editor preview of 1 MiB after the pause', cells[6], '–']);
    }
    if (wanted('paste')) {
      const cells = tableRow(out, 'paste-676k', 'paste');
      rows.push(['paste of 676 KB, window still', cells[1], `${cells[3]} (bare text area)`]);
    }
  }
  if (wanted('peers')) {
    const out = await runBenchmark(bench('peers'), ['--only', 'manual,readme-200k', '--programs', 'velinor,okular,engine', '--runs', String(options.rounds)]);
    const content = (label, program) => tableRow(out, `${label} | ${program}`, `peers ${label}`)[3];
    // A peer that is not installed has no row; the benchmark names the ones it ran.
    const ran = figure(out, /^programs: ([^\n(]*)/m, 'peers')[0];
    const peer = (label, program, name) => (ran.includes(name) ? content(label, program) : 'not installed');
    const manual = figure(out, /^manual: (.* real manual),/m, 'peers')[0];
    const f5 = out.split('\n').find((l, i, all) => all[i - 2]?.startsWith('| loading-shown |'));
    if (f5 === undefined) throw new Error('peers: no F5 figures in its output');
    rows.push(['F5 on the manual, content on screen (peers benchmark)', f5.split('|')[5].trim(),
      `${content(manual, 'Velinor')} opening it at start`]);
    rows.push(['200 KB README on screen', content('200 KB README', 'Velinor'),
      `${content('200 KB README', 'bare engine (MiniBrowser)')} (bare engine), ${peer('200 KB README', 'Okular', 'okular')} (Okular)`]);
  }
  if (wanted('start')) {
    const out = await runBenchmark(bench('startup'), [String(options.rounds), '5']);
    const [paint] = figure(out, /Velinor:\n\s+process start → first document painted (\d+) ms/, 'start');
    rows.push(['start to the first document (5 KB README)', `${paint} ms`, '–']);
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Main

const options = parseOptions(process.argv.slice(2));
console.log(`${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ${options.rounds} round(s)`);
const table = [];
const display = await startDisplay();
try {
  if (options.only.includes('latency')) {
    const runs = await measureLatency(display.display, options.rounds);
    for (const kind of ['pointer', 'key']) {
      const cell = (list) => {
        const during = list.flatMap((r) => r[kind].during);
        const idle = list.flatMap((r) => r[kind].idle);
        return `median ${ms(median(during))}, p95 ${ms(percentile(during, 0.95))}, worst ${ms(Math.max(...during))} `
          + `(${during.length} inputs; idle median ${ms(median(idle))})`;
      };
      const p95 = (list) => percentile(list.flatMap((r) => r[kind].during), 0.95);
      table.push([`${kind === 'pointer' ? 'pointer' : 'key'} answered while a 5 MB document loads (every 100 ms)`,
        cell(runs.velinor), `${cell(runs.engine)}; p95 Velinor / engine ${(p95(runs.velinor) / p95(runs.engine)).toFixed(2)}×`]);
    }
    table.push(['5 MB load (loading shown → whole; engine: navigation → load event)',
      ms(median(runs.velinor.map((r) => r.loadMs))), ms(median(runs.engine.map((r) => r.loadMs)))]);
  }
  if (options.only.includes('f5')) {
    const runs = await measureF5(display.display, options.rounds);
    const m = (side, key) => median(runs.map((r) => r[side][key]));
    table.push(['F5 on the 2.9 MB manual (first screen, whole)', `${ms(m('f5', 'painted'))}, ${ms(m('f5', 'complete'))}`,
      `${ms(m('tree', 'painted'))}, ${ms(m('tree', 'complete'))} opening it from the tree`]);
  }
} finally {
  await display.stop();
}
table.push(...await otherBenchmarks(options));
console.log(`\n| What | Velinor | Baseline (same run) |\n|---|---|---|`);
for (const row of table) console.log(`| ${row.join(' | ')} |`);
