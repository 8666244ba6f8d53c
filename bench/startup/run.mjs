#!/usr/bin/env node
// Whole-program start-up benchmark: time from process start to the first document painted
// (reported by the page hook that --automation adds), and the memory of the program's whole
// process tree (PSS of the program and its engine processes) a few seconds later, for a folder
// whose README is 200 KB. Median of several runs under an Xvfb of its own. A bare WebKit
// browser (MiniBrowser) showing the same text is measured in the same run as the engine's floor.
//
//   node bench/startup/run.mjs [runs]      (needs tests/e2e's npm packages and a built program;
//                                           VELINOR_BINARY picks another build)
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { open, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  binary, corpusDir, makeFolder, makeProfile, sleep, startDisplay,
} from '../../tests/e2e/lib/harness.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const SETTLE_MS = 5000;
const README_BYTES = 200 * 1024;
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** The README: the first 200 KB of a real manual, cut at a line end. */
async function readme() {
  const source = path.join(corpusDir, 'large-markdown/rclone-MANUAL.md');
  const handle = await open(source);
  const { buffer } = await handle.read(Buffer.alloc(README_BYTES), 0, README_BYTES, 0);
  await handle.close();
  const text = buffer.toString('utf8');
  return `# Manual de referência\n\n${text.slice(0, text.lastIndexOf('\n') + 1)}`;
}

/** The process and all its descendants. */
function tree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (pid) => { out.push(pid); for (const child of children.get(pid) ?? []) walk(child); };
  walk(root);
  return out;
}

/** PSS of the process tree in MiB, with the share of each program name. */
function pss(root) {
  let total = 0;
  const parts = {};
  for (const pid of tree(root)) {
    try {
      const kb = Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      total += kb;
      parts[name] = (parts[name] ?? 0) + kb / 1024;
    } catch { /* gone */ }
  }
  return { total: total / 1024, parts };
}

/**
 * One run: the program started directly with --automation (which only adds the page hook that
 * reports when the first document was painted, as a line on standard output), timed from just
 * before the process is created; then the memory of its process tree SETTLE_MS later.
 */
async function timedRun(display, folder) {
  const profile = await makeProfile();
  const started = performance.timeOrigin + performance.now();
  const child = spawn(binary, ['--automation', folder], {
    env: { ...process.env, ...profile.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  const marks = {};
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    for (const [, name, at] of buffered.matchAll(/^velinor-automation mark (\S+) (\d+)$/mg)) marks[name] = Number(at);
  });
  try {
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline && !marks['first-document-painted']) await sleep(20);
    await sleep(SETTLE_MS);
    const at = (name) => (marks[name] ? marks[name] - started : null);
    return { firstPaint: at('first-document-painted'), pageReady: at('page-ready'), memory: pss(child.pid) };
  } finally {
    await stop(child);
    await profile.remove();
  }
}

async function stop(child) {
  const family = tree(child.pid);
  child.kill('SIGTERM');
  await Promise.race([once(child, 'exit'), sleep(3000)]);
  for (const pid of family) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
}

/** Memory of a program started directly, `waitMs` after the start. */
async function memoryRun(display, command, args, waitMs) {
  const profile = await makeProfile();
  const child = spawn(command, args, { env: { ...process.env, ...profile.env, DISPLAY: display }, stdio: 'ignore' });
  try {
    await sleep(waitMs);
    return pss(child.pid);
  } finally {
    await stop(child);
    await profile.remove();
  }
}

const display = await startDisplay();
const text = await readme();
const docs = await makeFolder({ 'README.md': text });
const htmlPage = path.join(docs.root, 'baseline.html');
await writeFile(htmlPage, `<!doctype html><meta charset="utf-8"><pre>${text.replace(/[<&]/g, (c) => (c === '<' ? '&lt;' : '&amp;'))}</pre>`);
try {
  console.log(`Velinor start-up: ${binary}\nREADME ${Buffer.byteLength(text)} bytes, ${RUNS} runs, memory ${SETTLE_MS / 1000} s after the first paint\n`);
  const timed = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await timedRun(display.display, docs.root);
    timed.push(run);
    console.log(`run ${i + 1}: first document painted ${run.firstPaint === null ? 'n/a (page does not render documents yet)' : `${Math.round(run.firstPaint)} ms`}, `
      + `page ready ${Math.round(run.pageReady)} ms, PSS ${run.memory.total.toFixed(1)} MiB `
      + `(${Object.entries(run.memory.parts).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')})`);
  }
  const paintMedian = median(timed.map((r) => r.firstPaint)) ?? median(timed.map((r) => r.pageReady));
  const plain = [];
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    plain.push((await memoryRun(display.display, binary, [docs.root], paintMedian + SETTLE_MS)).total);
    if (existsSync(MINIBROWSER)) {
      floor.push((await memoryRun(display.display, MINIBROWSER, [`file://${htmlPage}`], paintMedian + SETTLE_MS)).total);
    }
  }
  const paint = median(timed.map((r) => r.firstPaint));
  const ready = median(timed.map((r) => r.pageReady));
  const pssProbe = median(timed.map((r) => r.memory.total));
  const pssPlain = median(plain);
  const pssFloor = median(floor);
  console.log('\nmedians');
  console.log(`  process start → first document painted: ${paint === null ? 'n/a' : `${Math.round(paint)} ms`}`);
  console.log(`  process start → page ready (DOMContentLoaded): ${Math.round(ready)} ms`);
  console.log(`  PSS, whole process tree, ${SETTLE_MS / 1000} s after the first paint: ${pssProbe.toFixed(1)} MiB`);
  console.log(`  PSS, whole process tree, started without --automation: ${pssPlain.toFixed(1)} MiB`);
  if (pssFloor !== null) {
    console.log(`  baseline: MiniBrowser showing the same text: ${pssFloor.toFixed(1)} MiB`
      + ` (Velinor/baseline ${(pssPlain / pssFloor).toFixed(2)})`);
  }
} finally {
  await docs.remove();
  await display.stop();
}
