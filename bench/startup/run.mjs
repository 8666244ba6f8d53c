#!/usr/bin/env node
// Whole-program start-up benchmark: time from process start to the first document painted
// (reported by the page hook that --automation adds), how long the program's whole process tree
// keeps the processor busy, which threads burn in the tail after the document is on screen, and
// the memory of the tree (PSS of the program and its engine processes) a few seconds after the
// paint. Two READMEs (5 KB and 200 KB), each run alternated with a bare WebKit browser
// (MiniBrowser) showing the same text, the engine's floor. Medians, under an Xvfb of its own.
//
//   node bench/startup/run.mjs [runs] [sizes in KB, comma-separated]
//        (needs tests/e2e's npm packages and a built program; VELINOR_BINARY picks another build;
//        VELINOR_BASELINE_BINARY adds an earlier build, run in turn with the others)
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { open, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  binary, corpusDir, makeFolder, makeProfile, sleep, startDisplay,
} from '../../tests/e2e/lib/harness.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const SIZES_KB = (process.argv[3] ?? '5,200').split(',').map(Number);
/** Memory is read this long after the first paint; the processor is watched until then. */
const SETTLE_MS = 5000;
/** A sample in which the tree used at least this share of one core counts as busy. */
const BUSY_SHARE = 0.1;
const SAMPLE_MS = 100;
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const TICK_MS = 1000 / 100; // USER_HZ
const BASELINE = process.env.VELINOR_BASELINE_BINARY;

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => (v === null ? 'n/a' : `${Math.round(v)} ms`);

/** The README: the first `bytes` of a real manual, cut at a line end. */
async function readme(bytes) {
  const source = path.join(corpusDir, 'large-markdown/rclone-MANUAL.md');
  const handle = await open(source);
  const { buffer } = await handle.read(Buffer.alloc(bytes), 0, bytes, 0);
  await handle.close();
  const text = buffer.toString('utf8');
  return `# Manual de referência\n\n${text.slice(0, text.lastIndexOf('\n') + 1)}`;
}

const statFields = (text) => text.slice(text.lastIndexOf(')') + 2).split(' ');

/** The process and all its descendants. */
function tree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(statFields(readFileSync(`/proc/${entry}/stat`, 'utf8'))[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (pid) => { out.push(pid); for (const child of children.get(pid) ?? []) walk(child); };
  walk(root);
  return out;
}

const comm = (file) => readFileSync(file, 'utf8').trim();

/** CPU time in ms of the whole tree (threads that ended included, children that ended not). */
function treeCpu(root) {
  let ticks = 0;
  for (const pid of tree(root)) {
    try {
      const f = statFields(readFileSync(`/proc/${pid}/stat`, 'utf8'));
      ticks += Number(f[11]) + Number(f[12]);
    } catch { /* gone */ }
  }
  return ticks * TICK_MS;
}

/** CPU time in ms of every living thread of the tree, keyed "process/thread (tid)". */
function threadCpu(root) {
  const out = new Map();
  for (const pid of tree(root)) {
    try {
      const name = comm(`/proc/${pid}/comm`);
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        try {
          const f = statFields(readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8'));
          out.set(`${name}/${comm(`/proc/${pid}/task/${tid}/comm`)} (${tid})`, (Number(f[11]) + Number(f[12])) * TICK_MS);
        } catch { /* gone */ }
      }
      const f = statFields(readFileSync(`/proc/${pid}/stat`, 'utf8'));
      out.set(`${name} (whole process ${pid})`, (Number(f[11]) + Number(f[12])) * TICK_MS);
    } catch { /* gone */ }
  }
  return out;
}

/** PSS of the process tree in MiB, with the share of each program name. */
function pss(root) {
  let total = 0;
  const parts = {};
  for (const pid of tree(root)) {
    try {
      const kb = Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      const name = comm(`/proc/${pid}/comm`);
      total += kb;
      parts[name] = (parts[name] ?? 0) + kb / 1024;
    } catch { /* gone */ }
  }
  return { total: total / 1024, parts };
}

/**
 * Watches the tree's processor use every SAMPLE_MS until `until()` says stop. Resolves with the
 * moment (ms after `started`) the last busy sample ended.
 */
async function watchCpu(root, started, until) {
  let last = treeCpu(root);
  let lastAt = performance.now();
  let busyUntil = null;
  while (!until()) {
    await sleep(SAMPLE_MS);
    const now = performance.now();
    const cpu = treeCpu(root);
    if (cpu - last >= BUSY_SHARE * (now - lastAt)) busyUntil = performance.timeOrigin + now - started;
    last = cpu;
    lastAt = now;
  }
  return busyUntil;
}

/** The threads that used the processor between two snapshots, busiest first. */
function tail(before, after) {
  return [...after].map(([key, cpu]) => [key, cpu - (before.get(key) ?? 0)])
    .filter(([, cpu]) => cpu > 0).sort((a, b) => b[1] - a[1]);
}

/**
 * One run: `command` started directly, timed from just before the process is created. With
 * `marks`, its standard output carries the page hook's lines (the program under --automation,
 * which only adds that hook); otherwise the first paint is unknown and `paintAt` stands in for
 * it. The processor is watched and the memory read SETTLE_MS after the paint.
 */
async function run(display, command, args, { marks: withMarks, paintAt }) {
  const profile = await makeProfile();
  const started = performance.timeOrigin + performance.now();
  const child = spawn(command, args, {
    env: { ...process.env, ...profile.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  const marks = {};
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    for (const [, name, at] of buffered.matchAll(/^velinor-automation mark (\S+) (\d+)$/mg)) marks[name] = Number(at);
  });
  let done = false;
  const busy = watchCpu(child.pid, started, () => done);
  try {
    const deadline = Date.now() + 60000;
    if (withMarks) {
      while (Date.now() < deadline && !marks['first-document-painted']) await sleep(20);
    } else {
      await sleep(paintAt);
    }
    const atPaint = threadCpu(child.pid);
    const cpuAtPaint = treeCpu(child.pid);
    await sleep(SETTLE_MS);
    const memory = pss(child.pid);
    const threads = tail(atPaint, threadCpu(child.pid));
    const cpuTail = treeCpu(child.pid) - cpuAtPaint;
    done = true;
    const at = (name) => (marks[name] ? marks[name] - started : null);
    return {
      firstPaint: at('first-document-painted'), pageReady: at('page-ready'), memory,
      marks: Object.fromEntries(Object.keys(marks).map((name) => [name, at(name)])),
      busyUntil: await busy, cpuTail, threads, cpuTotal: treeCpu(child.pid),
    };
  } finally {
    done = true;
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

const parts = (memory) => Object.entries(memory.parts).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');

function summary(label, runs) {
  const names = [...new Set(runs.flatMap((r) => Object.keys(r.memory.parts)))];
  const per = names.map((n) => `${n} ${median(runs.map((r) => r.memory.parts[n] ?? 0)).toFixed(1)}`).join(', ');
  console.log(`  ${label}:`);
  if (runs[0].firstPaint !== undefined && runs.some((r) => r.firstPaint !== null)) {
    console.log(`    process start → first document painted ${ms(median(runs.map((r) => r.firstPaint)))}`
      + `, page ready ${ms(median(runs.map((r) => r.pageReady)))}`);
  }
  const moments = [...new Set(runs.flatMap((r) => Object.keys(r.marks ?? {})))]
    .map((name) => [name, median(runs.map((r) => r.marks?.[name] ?? null))]).sort((a, b) => a[1] - b[1]);
  if (moments.length) console.log(`    moments: ${moments.map(([n, v]) => `${n} ${Math.round(v)}`).join(', ')}`);
  console.log(`    CPU busy until ${ms(median(runs.map((r) => r.busyUntil)))} after start`
    + ` (last ${SAMPLE_MS} ms sample with ≥ ${BUSY_SHARE * 100}% of a core)`
    + `; CPU in the ${SETTLE_MS / 1000} s after the paint ${ms(median(runs.map((r) => r.cpuTail)))}`
    + `, CPU in all ${ms(median(runs.map((r) => r.cpuTotal)))}`);
  console.log(`    PSS ${median(runs.map((r) => r.memory.total)).toFixed(1)} MiB (${per})`);
  // The busiest threads of the tail, by name (thread ids differ from run to run).
  const byName = new Map();
  for (const r of runs) {
    for (const [key, cpu] of r.threads) {
      const name = key.replace(/ \(\d+\)$/, '').replace(/ \(whole process \d+\)$/, ' (whole process)');
      byName.set(name, (byName.get(name) ?? 0) + cpu / runs.length);
    }
  }
  const top = [...byName].sort((a, b) => b[1] - a[1]).slice(0, 10);
  console.log(`    tail CPU by thread (mean per run): ${top.map(([n, v]) => `${n} ${Math.round(v)}`).join(', ')}`);
}

const display = await startDisplay();
try {
  console.log(`Velinor start-up: ${binary}\n${RUNS} runs per README, each followed by MiniBrowser;`
    + ` memory ${SETTLE_MS / 1000} s after the first paint; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  for (const kb of SIZES_KB) {
    const text = await readme(kb * 1024);
    const docs = await makeFolder({ 'README.md': text });
    const htmlPage = path.join(docs.root, 'baseline.html');
    await writeFile(htmlPage, `<!doctype html><meta charset="utf-8"><pre>${text.replace(/[<&]/g, (c) => (c === '<' ? '&lt;' : '&amp;'))}</pre>`);
    console.log(`\nREADME ${Buffer.byteLength(text)} bytes`);
    const velinor = [];
    const floor = [];
    const earlier = [];
    try {
      for (let i = 0; i < RUNS; i++) {
        if (BASELINE) {
          const e = await run(display.display, BASELINE, ['--automation', docs.root], { marks: true });
          earlier.push(e);
          console.log(`  run ${i + 1}, baseline build: first document painted ${ms(e.firstPaint)}, page ready ${ms(e.pageReady)}, `
            + `busy until ${ms(e.busyUntil)}, PSS ${e.memory.total.toFixed(1)} MiB (${parts(e.memory)})`);
        }
        const r = await run(display.display, binary, ['--automation', docs.root], { marks: true });
        velinor.push(r);
        console.log(`  run ${i + 1}: first document painted ${ms(r.firstPaint)}, page ready ${ms(r.pageReady)}, `
          + `busy until ${ms(r.busyUntil)}, PSS ${r.memory.total.toFixed(1)} MiB (${parts(r.memory)})`);
        if (existsSync(MINIBROWSER)) {
          const b = await run(display.display, MINIBROWSER, [`file://${htmlPage}`], { marks: false, paintAt: r.firstPaint ?? 3000 });
          floor.push(b);
          console.log(`         MiniBrowser: busy until ${ms(b.busyUntil)}, PSS ${b.memory.total.toFixed(1)} MiB (${parts(b.memory)})`);
        }
      }
    } finally {
      await docs.remove();
    }
    console.log(`\nmedians, README ${kb} KB`);
    if (earlier.length) summary(`Velinor, baseline build ${BASELINE}`, earlier);
    summary('Velinor', velinor);
    if (floor.length) {
      summary('MiniBrowser, same text as a <pre>', floor);
      const ratio = median(velinor.map((r) => r.memory.total)) / median(floor.map((r) => r.memory.total));
      console.log(`  PSS Velinor/MiniBrowser ${ratio.toFixed(2)}`);
    }
  }
} finally {
  await display.stop();
}
