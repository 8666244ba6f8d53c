#!/usr/bin/env node
// Whole-program start-up benchmark: time from process start to the first document painted
// (reported by the page under --automation), and the memory of the program's whole process
// tree (PSS of the program and its engine processes) a few seconds later, for a folder whose
// README is 200 KB. Median of several runs under Xvfb. A bare WebKit browser (MiniBrowser)
// showing the same text is measured in the same run as the engine's floor.
//
//   node bench/startup/run.mjs [runs]      (needs tests/e2e's npm packages and a built program)
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { open, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  binary, corpusDir, launch, makeFolder, makeProfile, sleep, startDisplay,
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

const clockTick = 100;  // USER_HZ on Linux
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);

/** Epoch milliseconds at which a process started (10 ms resolution). */
function processStart(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (bootTime + Number(fields[19]) / clockTick) * 1000;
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

/** One run through WebDriver: first paint, and memory a few seconds later. */
async function timedRun(display, folder) {
  const profile = await makeProfile();
  const app = await launch({ display, profile, args: [folder] });
  try {
    const started = processStart(app.pid);
    let painted = null;
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      painted = await app.driver.executeScript('return window.__velinorAutomation.firstDocumentPaint;');
      if (painted) break;
      await sleep(50);
    }
    const ready = await app.driver.executeScript(
      "const n = performance.getEntriesByType('navigation')[0]; return performance.timeOrigin + n.domContentLoadedEventEnd;");
    await sleep(SETTLE_MS);
    return { firstPaint: painted ? painted - started : null, pageReady: ready - started, memory: pss(app.pid) };
  } finally {
    await app.quit();
    await profile.remove();
  }
}

/** Memory of a program started directly (no WebDriver), SETTLE_MS after the start. */
async function memoryRun(display, command, args) {
  const profile = await makeProfile();
  const child = spawn(command, args, { env: { ...process.env, ...profile.env, DISPLAY: display }, stdio: 'ignore' });
  try {
    await sleep(SETTLE_MS + 1000);
    return pss(child.pid);
  } finally {
    child.kill('SIGTERM');
    await Promise.race([once(child, 'exit'), sleep(3000)]);
    for (const pid of tree(child.pid)) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    await profile.remove();
  }
}

const display = await startDisplay();
const text = await readme();
const docs = await makeFolder({ 'README.md': text });
const htmlPage = path.join(docs.root, 'baseline.html');
await writeFile(htmlPage, `<!doctype html><meta charset="utf-8"><pre>${text.replace(/[<&]/g, (c) => (c === '<' ? '&lt;' : '&amp;'))}</pre>`);
try {
  console.log(`Velinor start-up: ${binary}\nREADME ${Buffer.byteLength(text)} bytes, ${RUNS} runs, memory ${SETTLE_MS / 1000} s after start\n`);
  const timed = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await timedRun(display.display, docs.root);
    timed.push(run);
    console.log(`run ${i + 1}: first document painted ${run.firstPaint === null ? 'n/a (page does not render documents yet)' : `${Math.round(run.firstPaint)} ms`}, `
      + `page ready ${Math.round(run.pageReady)} ms, PSS ${run.memory.total.toFixed(1)} MiB `
      + `(${Object.entries(run.memory.parts).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')})`);
  }
  const plain = [];
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    plain.push((await memoryRun(display.display, binary, [docs.root])).total);
    if (existsSync(MINIBROWSER)) floor.push((await memoryRun(display.display, MINIBROWSER, [`file://${htmlPage}`])).total);
  }
  const paint = median(timed.map((r) => r.firstPaint));
  const ready = median(timed.map((r) => r.pageReady));
  const pssAutomation = median(timed.map((r) => r.memory.total));
  const pssPlain = median(plain);
  const pssFloor = median(floor);
  console.log('\nmedians');
  console.log(`  process start → first document painted: ${paint === null ? 'n/a' : `${Math.round(paint)} ms`}`);
  console.log(`  process start → page ready (DOMContentLoaded): ${Math.round(ready)} ms`);
  console.log(`  PSS, whole process tree, started directly: ${pssPlain.toFixed(1)} MiB`);
  console.log(`  PSS, whole process tree, under WebDriver: ${pssAutomation.toFixed(1)} MiB`);
  if (pssFloor !== null) {
    console.log(`  baseline: MiniBrowser showing the same text: ${pssFloor.toFixed(1)} MiB`
      + ` (Velinor/baseline ${(pssPlain / pssFloor).toFixed(2)})`);
  }
} finally {
  await docs.remove();
  await display.stop();
}
