#!/usr/bin/env node
// Velinor against the desktop Markdown programs a user would pick instead (ReText, ghostwriter,
// Apostrophe, Okular) and against the bare engine (MiniBrowser showing the HTML Velinor's own
// conversion makes of the same document), in alternating runs under one Xvfb of its own.
//
//   bench/peers/run.sh [options]          (installs the peers and the tools, then runs this)
//   node bench/peers/run.mjs [options]
//     --runs N            runs per program and document (default 3)
//     --only a,b          documents by name (see DOCUMENTS below; "pathological" = that group)
//     --programs a,b      velinor, retext, ghostwriter, apostrophe, okular, engine
//     --sizes 100k,1m     sizes of the pathological inputs and their ordinary text
//     --limit S           time limit per run in seconds (default 120: "not shown" past it)
//     --peers-everywhere  run the peers and the bare engine on the ordinary and pathological
//                         inputs too
//     --quick             1 run, 60 s limit, 100 KB inputs only
//
// Every run gets a fresh HOME/XDG profile and is timed from just before its process is spawned:
//   window       the first top-level window viewable on the screen;
//   content      the first moment the screen matches its final settled state (sampled every
//                50 ms by bench/peers/screen-sampler.c; "matches" = under 1 % of its 16x16
//                cells differ from the final frame, so a blinking caret does not count; the final
//                frame is the one once nothing changed for 2 s and the CPU went quiet, or the
//                one at the time limit);
//   CPU busy     the end of the last 250 ms window in which the process tree's CPU time
//                (utime + stime of every process, /proc/<pid>/stat) grew by more than 2 % of one
//                core, and the total CPU seconds;
//   PSS          of the whole process tree (smaps_rollup) once settled, with each process name's
//                share.
// Velinor also reports its own moments on standard output under --automation
// ("velinor-automation mark <name> <epoch-ms>"): every mark seen is printed.
// Two further measurements of Velinor: F5 on the 2.9 MB manual (time to the loading indicator
// and to the whole document, by marks and by the screen), and how fast the window answers the
// pointer while the 5 MB document loads (the pointer moves on and off a button whose look
// changes on hover every 100 ms; the pixels of that button are sampled every 5 ms).
// The machine is shared and small: read the ratios, not the absolute times.
import { execFile as execFileCallback, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { Worker } from 'node:worker_threads';
import { bundlePageConverter } from '../lib/documents.mjs';

const execFile = promisify(execFileCallback);
const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../..');

// The packager's Release build is what users run; the development build is the fallback.
const releaseBinary = path.join(repoRoot, 'build-release/native/app/velinor');
process.env.VELINOR_BINARY ??= existsSync(releaseBinary) ? releaseBinary : path.join(repoRoot, 'build/native/app/velinor');
const {
  binary, corpusDir, launch, makeProfile, sleep, startDisplay, waitInPage,
} = await import('../../tests/e2e/lib/harness.mjs');

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SAMPLE_MS = 50;            // full-screen sampling interval
const HOVER_SAMPLE_MS = 5;       // sampling interval of the hovered button
const SETTLED_MS = 2000;         // no significant screen change (and no busy CPU) for this long
const SETTLED_CAP_MS = 15000;    // a screen still this long ends the run even if the CPU is not quiet
const CPU_WINDOW_MS = 250;
const CPU_BUSY_SHARE = 0.02;     // of one core, per window
const IDLE_WORK_SHARE = 0.25;    // of one core asked for: below it, a long still screen is settled
const CONTENT_MATCH = 0.01;      // share of cells that may differ from the final frame
const CONVERT_LIMIT_MS = 60000; // the bare engine's HTML: a conversion slower than this is given up
const HZ = 100;                  // clock ticks per second of /proc/<pid>/stat (USER_HZ)

// ---------------------------------------------------------------------------------------------
// Options

function parseOptions(argv) {
  const options = {
    runs: 3, only: null, programs: null, sizes: ['100k', '1m'], limitMs: 120000, peersEverywhere: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--runs': options.runs = Math.max(1, Number(value())); break;
      case '--only': options.only = value().split(','); break;
      case '--programs': options.programs = value().split(','); break;
      case '--sizes': options.sizes = value().split(','); break;
      case '--limit': options.limitMs = Number(value()) * 1000; break;
      case '--peers-everywhere': options.peersEverywhere = true; break;
      case '--quick': Object.assign(options, { runs: 1, sizes: ['100k'], limitMs: 60000 }); break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  for (const size of options.sizes) if (!SIZES[size]) throw new Error(`unknown size ${size} (100k, 1m)`);
  return options;
}

const SIZES = { '100k': 100 * 1024, '1m': 1024 * 1024 };

// ---------------------------------------------------------------------------------------------
// Documents: all generated here, from the corpus's two large real documents.

/** The first `bytes` bytes of `text`, cut at the last line end. */
function cut(text, bytes) {
  const head = Buffer.from(text).subarray(0, bytes).toString('utf8');
  return head.slice(0, head.lastIndexOf('\n') + 1);
}

/** `unit` repeated to exactly `bytes` bytes (ASCII units), then `tail`. */
function repeatTo(unit, bytes, tail = '') {
  const body = unit.repeat(Math.ceil((bytes - tail.length) / unit.length)).slice(0, bytes - tail.length);
  return body + tail;
}

// Inputs that make a Markdown converter slow when it tries every way to close what was opened.
const PATHOLOGICAL = {
  'nested-lists': (n) => repeatTo('- ', n - 2, 'x\n'),
  'block-quotes': (n) => repeatTo('> ', n - 2, 'x\n'),
  'emphasis-star': (n) => repeatTo('*a', n - 1, '\n'),
  'strong-star': (n) => repeatTo('**a', n - 1, '\n'),
  'emphasis-underscore': (n) => repeatTo('_a', n - 1, '\n'),
  brackets: (n) => repeatTo('[', n - 1, '\n'),
  backticks: (n) => repeatTo('`a', n - 1, '\n'),
  'angle-brackets': (n) => repeatTo('<', n - 1, '\n'),
  'link-definitions': (n) => {
    const count = Math.floor(n / 40);
    let text = '';
    for (let i = 0; i < count; i++) text += `[r${i}]: /u${i}\n`;
    text += '\n';
    for (let i = 0; text.length < n - 10; i++) text += `[r${i % count}] `;
    return `${text}\n`;
  },
  'table-cells': (n) => {
    const columns = Math.floor(n / 6);
    return `${'|x'.repeat(columns)}|\n${'|-'.repeat(columns)}|\n${'|y'.repeat(columns)}|\n`;
  },
  'table-rows': (n) => `| a | b |\n|---|---|\n${repeatTo('| x | y |\n', n - 20)}`,
  'unclosed-fence': (n, ordinary) => `\`\`\`\n${cut(ordinary, n - 4)}`,
  'unclosed-html': (n) => repeatTo('<div a="b" ', n - 1, '\n'),
  'unclosed-comment': (n) => repeatTo('a <!-- ', n - 1, '\n'),
};

/**
 * Every document of the benchmark: { name, kind, label, file, text }. `kind` decides which
 * programs run it by default and which ratios it enters.
 */
function buildDocuments(options) {
  const rclone = readFileSync(path.join(corpusDir, 'large-markdown/rclone-MANUAL.md'), 'utf8');
  const traefik = readFileSync(path.join(corpusDir, 'large-markdown/traefik-CHANGELOG.md'), 'utf8');
  const docs = [];
  const readme = (bytes) => `# Manual de referência\n\n${cut(rclone, bytes)}`;
  docs.push({ name: 'readme-5k', kind: 'readme', label: '5 KB README', file: 'README.md', text: readme(5 * 1024) });
  docs.push({ name: 'readme-200k', kind: 'readme', label: '200 KB README', file: 'README.md', text: readme(200 * 1024) });
  let large = '';
  for (let part = 1; Buffer.byteLength(large) < 5 * 1024 * 1024; part++) {
    large += `# Parte ${part}: manual do rclone\n\n${rclone}\n# Parte ${part}: mudanças do traefik\n\n${traefik}\n`;
  }
  docs.push({ name: 'large-5m', kind: 'large', label: '5 MB document', file: 'documento-grande.md', text: cut(large, 5 * 1024 * 1024) });
  docs.push({ name: 'manual', kind: 'manual', label: `${(Buffer.byteLength(rclone) / 1e6).toFixed(1)} MB real manual`, file: 'rclone-MANUAL.md', text: rclone });
  for (const size of options.sizes) {
    const bytes = SIZES[size];
    docs.push({ name: `ordinary-${size}`, kind: 'ordinary', size, label: `ordinary text ${size}`, file: 'texto.md', text: cut(rclone, bytes) });
    for (const [shape, make] of Object.entries(PATHOLOGICAL)) {
      docs.push({ name: `${shape}-${size}`, kind: 'pathological', shape, size, label: `${shape} ${size}`, file: 'entrada.md', text: make(bytes, rclone) });
    }
  }
  if (!options.only) return docs;
  return docs.filter((doc) => options.only.some((wanted) => wanted === doc.name || wanted === doc.kind
    || wanted === doc.shape || (wanted === 'pathological' && doc.kind === 'ordinary')));
}

// ---------------------------------------------------------------------------------------------
// The bare engine's page: the HTML of Velinor's own conversion, converted here in Node.

/** Bundles the page's conversion module for Node with the page's own esbuild. */
async function loadConverter(workDir) {
  const bundle = await bundlePageConverter(workDir);
  const worker = path.join(workDir, 'convert-worker.mjs');
  await writeFile(worker, `import { parentPort } from 'node:worker_threads';
import { parseMarkdown } from ${JSON.stringify(pathToFileURL(bundle).href)};
parentPort.on('message', (text) => parentPort.postMessage(parseMarkdown(text)));\n`);
  /** The HTML, or null when the conversion takes longer than `limitMs` (some inputs never end). */
  return async (text, limitMs) => {
    const thread = new Worker(worker);
    try {
      const result = once(thread, 'message').then(([html]) => html);
      thread.postMessage(text);
      return await Promise.race([result, sleep(limitMs).then(() => null)]);
    } finally {
      await thread.terminate();
    }
  };
}

// Typeset like a plain document page; scripts and every outside load are off, since the raw
// HTML of the conversion has not been through the sanitiser.
function enginePage(title, html) {
  return `<!doctype html><html lang="pt-BR"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<title>${title}</title><style>
body { margin: 0 auto; max-width: 880px; padding: 24px 32px; font: 15px/1.6 sans-serif; color: #1f2328; }
pre { background: #f6f8fa; padding: 12px; overflow: auto; } code { font-family: monospace; font-size: 90%; }
table { border-collapse: collapse; } th, td { border: 1px solid #d0d7de; padding: 4px 10px; }
blockquote { margin-left: 0; padding-left: 12px; border-left: 4px solid #d0d7de; color: #59636e; }
img { max-width: 100%; }
</style></head><body>${html}</body></html>`;
}

// ---------------------------------------------------------------------------------------------
// The programs

/** Writes a file into the fresh profile. */
async function put(file, text) {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
}

const PROGRAMS = {
  velinor: {
    label: 'Velinor',
    command: (doc) => [binary, ['--automation', doc.path]],
  },
  retext: {
    label: 'ReText',
    engineBased: true,
    installed: () => onPath('retext'),
    // Opened as a reader would: the rendered preview rather than the source.
    command: (doc) => ['retext', ['--preview', doc.path]],
  },
  ghostwriter: {
    label: 'ghostwriter',
    engineBased: true,
    installed: () => onPath('ghostwriter'),
    command: (doc) => ['ghostwriter', [doc.path]],
    // Its preview engine (Qt WebEngine, Chromium) refuses to start as root with its sandbox on;
    // CI and this machine run as root.
    env: () => (process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    // The live HTML preview beside the text, as its users read.
    prepare: (profile) => put(path.join(profile.config, 'ghostwriter/ghostwriter.conf'),
      '[Preview]\nhtmlPreviewOpen=true\n'),
  },
  apostrophe: {
    label: 'Apostrophe',
    engineBased: true,
    installed: () => onPath('apostrophe'),
    command: (doc) => ['apostrophe', [doc.path]],
    // Settings from a key file in the profile (no D-Bus session here): the preview shown.
    env: () => ({ GSETTINGS_BACKEND: 'keyfile' }),
    prepare: (profile) => put(path.join(profile.config, 'glib-2.0/settings/keyfile'),
      '[org/gnome/gitlab/somas/Apostrophe]\npreview-active=true\n'),
  },
  okular: {
    label: 'Okular',
    installed: () => onPath('okular'),
    command: (doc) => ['okular', [doc.path]],
  },
  engine: {
    label: 'bare engine (MiniBrowser)',
    installed: () => existsSync(MINIBROWSER),
    command: (doc) => [MINIBROWSER, [pathToFileURL(doc.htmlPath).href]],
    // Composited in software, as Velinor's window is (its engine's hardware acceleration is
    // "never"): MiniBrowser has no option for it, and the engine's variable does the same.
    env: () => ({ WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
  },
};

function onPath(command) {
  return (process.env.PATH ?? '').split(':').some((dir) => existsSync(path.join(dir, command)));
}

// ---------------------------------------------------------------------------------------------
// Processes: the tree of a run, its CPU time and its memory

/** Every process: pid → { ppid, cpuTicks, environ marker present? } read lazily. */
function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // After the command name: state ppid … utime (14th field overall) stime (15th).
      table.set(Number(entry), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone meanwhile */ }
  }
  return table;
}

/**
 * The run's processes: the spawned one and its descendants, plus any process carrying the
 * run's marker in its environment (a daemon that detached itself, such as a bus a toolkit
 * started, still belongs to the run).
 */
function family(rootPid, marker, table) {
  const members = new Set();
  const children = new Map();
  for (const [pid, info] of table) {
    if (!children.has(info.ppid)) children.set(info.ppid, []);
    children.get(info.ppid).push(pid);
  }
  const walk = (pid) => {
    if (members.has(pid)) return;
    members.add(pid);
    for (const child of children.get(pid) ?? []) walk(child);
  };
  if (table.has(rootPid)) walk(rootPid);
  for (const pid of table.keys()) {
    if (members.has(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) walk(pid);
    } catch { /* not ours to read, or gone */ }
  }
  return members;
}

/**
 * How much CPU the processes' threads asked for: nanoseconds on a CPU plus nanoseconds waiting
 * for one (/proc/<pid>/task/<tid>/schedstat), summed. Unlike CPU time alone, this stays high
 * for a thread that works on a machine too busy to give it a whole core.
 */
function cpuDemand(pids) {
  const demand = new Map();
  for (const pid of pids) {
    let threads;
    try { threads = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of threads) {
      try {
        const [run, wait] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ').map(Number);
        demand.set(`${pid}/${tid}`, run + wait);
      } catch { /* ended meanwhile */ }
    }
  }
  return demand;
}

/** The share of one core asked for since `since`, from [epoch ms, added ns] samples. */
function demandShare(samples, since) {
  const window = samples.filter(([at]) => at > since);
  if (window.length < 2) return 0;
  const nanoseconds = window.slice(1).reduce((sum, [, added]) => sum + added, 0);
  return nanoseconds / 1e6 / (window.at(-1)[0] - window[0][0]);
}

/** PSS of the processes in MiB, with each process name's share. */
function pss(pids) {
  let total = 0;
  const parts = {};
  for (const pid of pids) {
    try {
      const kb = Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      total += kb / 1024;
      parts[name] = (parts[name] ?? 0) + kb / 1024;
    } catch { /* gone, or a kernel thread */ }
  }
  return { total, parts };
}

/** The program's automation marks ({ name, at }) as they come on `stream`, line by line. */
function collectMarks(stream) {
  const marks = [];
  let pending = '';
  stream.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const match = /^velinor-automation mark (\S+) (\d+(?:\.\d+)?)$/.exec(line);
      if (match) marks.push({ name: match[1], at: Number(match[2]) });
    }
  });
  return marks;
}

async function stopProcesses(child, marker) {
  const members = () => family(child.pid, marker, processTable());
  const signal = (name) => {
    try { process.kill(-child.pid, name); } catch { /* group gone */ }
    for (const pid of members()) { try { process.kill(pid, name); } catch { /* gone */ } }
  };
  signal('SIGTERM');
  for (let i = 0; i < 30 && members().size; i++) await sleep(100);
  signal('SIGKILL');
  if (child.exitCode === null && child.signalCode === null) await Promise.race([once(child, 'exit'), sleep(2000)]);
}

// ---------------------------------------------------------------------------------------------
// The screen sampler

const samplerBinary = path.join(repoRoot, 'build-peers/screen-sampler');

/** Builds the sampler when it is missing or older than its source. */
async function buildSampler() {
  const source = path.join(here, 'screen-sampler.c');
  if (existsSync(samplerBinary) && statSync(samplerBinary).mtimeMs >= statSync(source).mtimeMs) return;
  await mkdir(path.dirname(samplerBinary), { recursive: true });
  await execFile('cc', ['-O2', '-Wall', '-o', samplerBinary, source, '-lX11', '-lXext']);
}

/**
 * Starts a sampler writing its frames to `file`; resolves once it sampled the first frame.
 * `events` collects { mapped, changes: [t], moves: [t] } as it reports them.
 */
async function startSampler(display, file, intervalMs, region = []) {
  const sampler = spawn(samplerBinary, [file, String(intervalMs), ...region.map(String)], {
    env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const events = { mapped: null, changes: [], moves: [] };
  let buffered = '';
  let first;
  const started = new Promise((resolve) => { first = resolve; });
  sampler.stdout.on('data', (chunk) => {
    buffered += chunk;
    const lines = buffered.split('\n');
    buffered = lines.pop();
    for (const line of lines) {
      const [kind, ...values] = line.split(' ');
      if (kind === 'mapped') {
        const [at, x, y, width, height, id] = values.map(Number);
        events.mapped = { at, x, y, width, height, id };
      } else if (kind === 'change') {
        events.changes.push(Number(values[0]));
        first();
      } else if (kind === 'moved') {
        events.moves.push(Number(values[0]));
      }
    }
  });
  await Promise.race([started, once(sampler, 'exit').then(() => { throw new Error('the screen sampler ended at start'); })]);
  return {
    events,
    move: (x, y) => sampler.stdin.write(`move ${Math.round(x)} ${Math.round(y)}\n`),
    async stop() {
      if (sampler.exitCode === null) {
        sampler.kill('SIGTERM');
        await once(sampler, 'exit');
      }
      return readFrames(file);
    },
  };
}

/** The sampler's file: [{ at, cells: Uint32Array }] in time order. */
async function readFrames(file) {
  const bytes = await readFile(file);
  const columns = bytes.readUInt32LE(4);
  const rows = bytes.readUInt32LE(8);
  const count = columns * rows;
  const recordBytes = 8 + count * 4;
  const frames = [];
  for (let offset = 12; offset + recordBytes <= bytes.length; offset += recordBytes) {
    const cells = new Uint32Array(count);
    for (let i = 0; i < count; i++) cells[i] = bytes.readUInt32LE(offset + 8 + i * 4);
    frames.push({ at: bytes.readDoubleLE(offset), cells });
  }
  return frames;
}

function differingShare(a, b) {
  let differing = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) differing++;
  return differing / a.length;
}

/** The first moment the screen matched the last frame at or before `settledAt`. */
function contentOnScreen(frames, settledAt) {
  const upTo = frames.filter((frame) => frame.at <= settledAt);
  if (!upTo.length) return null;
  const final = upTo[upTo.length - 1].cells;
  return upTo.find((frame) => differingShare(frame.cells, final) < CONTENT_MATCH).at;
}

// ---------------------------------------------------------------------------------------------
// One run

/**
 * Follows a running program every CPU_WINDOW_MS until its screen settled and its CPU went quiet,
 * or until `deadline` (epoch ms). `watch` = { child, marker, sampler, seenTicks } keeps the CPU
 * ticks of every process seen, so one that ended keeps its share. Only screen changes after
 * `since` count.
 */
async function followUntilSettled(watch, since, deadline) {
  const { child, marker, sampler, seenTicks } = watch;
  const total = () => [...seenTicks.values()].reduce((sum, value) => sum + value, 0);
  let lastTicks = total();
  let lastAt = now();
  let busyUntil = since;
  let members = new Set();
  const demandAt = [];
  let lastDemand = new Map();
  for (;;) {
    await sleep(CPU_WINDOW_MS);
    const at = now();
    const table = processTable();
    members = family(child.pid, marker, table);
    for (const pid of members) seenTicks.set(pid, table.get(pid).ticks);
    const ticks = total();
    if ((ticks - lastTicks) / HZ > CPU_BUSY_SHARE * ((at - lastAt) / 1000)) busyUntil = at;
    lastTicks = ticks;
    lastAt = at;
    const demand = cpuDemand(members);
    let added = 0;
    for (const [thread, value] of demand) if (lastDemand.has(thread)) added += value - lastDemand.get(thread);
    lastDemand = demand;
    demandAt.push([at, added]);
    const lastChange = Math.max(since, sampler.events.changes.at(-1) ?? 0);
    const still = sampler.events.mapped ? at - lastChange : 0;
    const result = (endedBy) => ({ endedBy, busyUntil, ticks, members });
    if (still >= SETTLED_MS && at - busyUntil >= SETTLED_MS) return result('settled');
    // A still screen over a light but endless load (an animation, a caret, a poll) is settled
    // too; a still screen over a thread that keeps asking for the CPU is a document still being
    // made, even when a busy machine gives that thread only part of a core.
    if (still >= SETTLED_CAP_MS && demandShare(demandAt, at - SETTLED_CAP_MS) < IDLE_WORK_SHARE) {
      return result('screen still, CPU lightly busy');
    }
    if (at >= deadline) return result('limit');
    if (!members.size) return result('exited');
  }
}

let runCounter = 0;
const now = () => performance.timeOrigin + performance.now();

/**
 * Runs one program on one document until its screen settled and its CPU went quiet (or the
 * time limit), then measures its memory; `after(run)` may go on with the program (F5) before
 * it is stopped. Times are milliseconds from just before the spawn.
 */
async function measureRun(display, programName, doc, options, after) {
  const program = PROGRAMS[programName];
  const profile = await makeProfile();
  const marker = `VELINOR_PEERS_RUN=${process.pid}-${++runCounter}`;
  let sampler;
  let child;
  try {
    await program.prepare?.(profile, doc);
    sampler = await startSampler(display, path.join(profile.home, 'frames.bin'), SAMPLE_MS);
    const [command, args] = program.command(doc);
    const started = now();
    child = spawn(command, args, {
      env: {
        ...process.env, ...profile.env, ...program.env?.(profile), DISPLAY: display,
        VELINOR_PEERS_RUN: marker.split('=')[1], NO_AT_BRIDGE: '1',
      },
      detached: true, stdio: ['ignore', 'pipe', 'pipe'],
    });
    const marks = collectMarks(child.stdout);
    let errors = '';
    child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-2000); });

    const watch = { child, marker, sampler, seenTicks: new Map() };
    const { endedBy, busyUntil, ticks, members } = await followUntilSettled(watch, started, started + options.limitMs);
    const settledAt = now();
    const memory = pss(members);
    const run = {
      program: programName, doc: doc.name, endedBy, started, settledAt, marks, sampler, child, display,
      cpuSeconds: ticks / HZ, busyUntil: busyUntil - started, busyAtEnd: settledAt - busyUntil < SETTLED_MS,
      memory, watch, limitMs: options.limitMs,
    };
    const afterward = after ? await after(run) : null;
    const frames = await sampler.stop();
    sampler = null;
    const content = contentOnScreen(frames, settledAt);
    const extra = afterward ? afterward.finish(frames) : {};
    // A screen that never settled (the limit) shows nothing final: it counts as not shown. So
    // does a Velinor that reports its loads but never the whole document (a formatting failure).
    const seen = (name) => marks.some((m) => m.name === name && m.at <= settledAt);
    // Velinor marks every load (the page writes them under --automation): a run without them
    // measured something else than a load, and its figures would not say what they claim.
    if (programName === 'velinor' && endedBy !== 'exited' && !seen('loading-shown')) {
      throw new Error(`${doc.name}: Velinor wrote no loading-shown mark; marks seen: ${marks.map((m) => m.name).join(', ') || 'none'}`);
    }
    const incomplete = seen('loading-shown') && !seen('document-complete');
    const shown = endedBy !== 'limit' && endedBy !== 'exited' && content !== null && !incomplete;
    return {
      program: programName, doc: doc.name, endedBy: incomplete ? `${endedBy}, document-complete missing` : endedBy, shown,
      window: run.sampler.events.mapped ? run.sampler.events.mapped.at - started : null,
      content: shown ? content - started : null,
      busyUntil: run.busyUntil, busyAtEnd: run.busyAtEnd, cpuSeconds: run.cpuSeconds,
      pss: memory.total, parts: memory.parts,
      // The first of each name: a later one belongs to a later load (F5).
      marks: Object.fromEntries(marks.filter((m) => m.at <= settledAt).reverse().map((m) => [m.name, m.at - started])),
      errors: endedBy === 'exited' ? errors : '',
      ...extra,
    };
  } finally {
    if (child) await stopProcesses(child, marker);
    if (sampler) await sampler.stop().catch(() => {});
    await profile.remove();
  }
}

// ---------------------------------------------------------------------------------------------
// F5 on the manual, in Velinor: after the first display settled.

async function pressF5(run) {
  const window = run.sampler.events.mapped;
  if (!window || run.endedBy === 'limit' || run.endedBy === 'exited') return null;
  // A key sent to the window (xdotool key --window, a synthetic event) is ignored; a real one
  // (XTEST) goes to the window under the pointer, as the focused window of a user.
  run.sampler.move(window.x + window.width / 2, window.y + window.height / 2);
  await sleep(300);
  const pressed = now();
  await execFile('xdotool', ['key', 'F5'], { env: { ...process.env, DISPLAY: run.display } });
  const followed = await followUntilSettled(run.watch, pressed, pressed + run.limitMs);
  const settled = now();
  const after = (name) => {
    const mark = run.marks.find((m) => m.name === name && m.at >= pressed && m.at <= settled);
    return mark ? mark.at - pressed : null;
  };
  return {
    finish(frames) {
      if (followed.endedBy !== 'limit' && (after('loading-shown') === null || after('document-complete') === null)) {
        throw new Error(`F5: the reload was not seen whole (loading-shown ${after('loading-shown')}, document-complete ${after('document-complete')})`);
      }
      const later = frames.filter((frame) => frame.at >= pressed);
      const content = followed.endedBy === 'limit' ? null : contentOnScreen(later, settled);
      return {
        f5: {
          loadingShown: after('loading-shown'),
          documentPainted: after('document-painted'),
          documentComplete: after('document-complete'),
          firstScreenChange: later.length ? later[0].at - pressed : null,
          content: content === null ? null : content - pressed,
          busyUntil: followed.busyUntil - pressed,
          endedBy: followed.endedBy,
        },
      };
    },
  };
}

// ---------------------------------------------------------------------------------------------
// The window's answer to the pointer while the 5 MB document loads, in Velinor.

/**
 * Where the settings button is in a fresh window (same size and place in every fresh profile),
 * asked once through WebDriver on a small folder; plus a neutral point in the document area.
 */
async function calibrateHover(display) {
  const profile = await makeProfile();
  const folder = await mkdtemp(path.join(os.tmpdir(), 'velinor-peers-calibration-'));
  await writeFile(path.join(folder, 'README.md'), '# Calibração\n\nTexto.\n');
  const app = await launch({ display, profile, args: [folder] });
  try {
    await waitInPage(app.driver, "document.querySelector('#document h1') && document.querySelector('#settings')", 60000);
    // Without a window manager the window's place is the one GTK chose (centred).
    const box = await app.driver.executeScript(`
      const r = document.querySelector('#settings').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, w: innerWidth, h: innerHeight, left: screenX, top: screenY };`);
    return {
      window: { x: box.left, y: box.top },
      button: { x: box.left + Math.round(box.x), y: box.top + Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) },
      neutral: { x: box.left + Math.round(box.w * 0.6), y: box.top + Math.round(box.h * 0.6) },
    };
  } finally {
    await app.quit();
    await profile.remove();
    await rm(folder, { recursive: true, force: true });
  }
}

/**
 * Pointer on and off the button every 100 ms while the document loads; the latency of each move
 * is the time to the next change of the button's pixels. The load ends at Velinor's
 * document-complete mark, or, from a build without that mark, at `loadMs` (the time the main
 * runs needed to show the document); then 20 more moves on the idle window give the floor.
 */
async function hoverRun(display, doc, calibration, options, loadMs) {
  const profile = await makeProfile();
  const marker = `VELINOR_PEERS_RUN=${process.pid}-${++runCounter}`;
  const { button, neutral } = calibration;
  const watcher = await startSampler(display, path.join(profile.home, 'hover.bin'), HOVER_SAMPLE_MS,
    [button.x, button.y, button.width, button.height]);
  let child;
  try {
    watcher.move(neutral.x, neutral.y);
    const started = now();
    child = spawn(binary, ['--automation', doc.path], {
      env: { ...process.env, ...profile.env, DISPLAY: display, VELINOR_PEERS_RUN: marker.split('=')[1], NO_AT_BRIDGE: '1' },
      detached: true, stdio: ['ignore', 'pipe', 'ignore'],
    });
    const marks = collectMarks(child.stdout);
    const deadline = started + options.limitMs;
    while (!watcher.events.mapped && now() < deadline) await sleep(20);
    const mapped = watcher.events.mapped;
    const misplaced = !mapped || mapped.x !== calibration.window.x || mapped.y !== calibration.window.y;
    let loadingEnded = null;
    let byContent = false;
    let idleMoves = 0;
    for (let i = 0; idleMoves < 20 && now() < deadline; i++) {
      if (i % 2 === 0) watcher.move(button.x + button.width / 2, button.y + button.height / 2);
      else watcher.move(neutral.x, neutral.y);
      await sleep(100);
      if (loadingEnded !== null) {
        idleMoves++;
        continue;
      }
      const complete = marks.find((m) => m.name === 'document-complete');
      const reportsLoads = marks.some((m) => m.name === 'loading-shown');
      if (complete) loadingEnded = complete.at;
      else if (!reportsLoads && loadMs !== null && now() - started >= loadMs) {
        loadingEnded = now();
        byContent = true;
      }
    }
    if (byContent || loadingEnded === null) {
      throw new Error(`hover: the 5 MB load was not followed to its end by Velinor's marks (${marks.map((m) => m.name).join(', ') || 'none seen'})`);
    }
    const frames = await watcher.stop();
    const latencies = (moves) => moves.map((moved) => {
      const answer = frames.find((frame) => frame.at > moved);
      return answer ? answer.at - moved : null;
    }).filter((v) => v !== null);
    const ended = loadingEnded ?? now();
    const firstMove = watcher.events.moves.find((t) => t >= (mapped?.at ?? ended)) ?? ended;
    return {
      moves: watcher.events.moves.filter((t) => t >= (mapped?.at ?? Infinity)).length, answered: Math.max(0, frames.length - 1), misplaced,
      loadingMs: ended - started, movingFrom: firstMove - started,
      byMark: marks.some((m) => m.name === 'document-complete'), byContent,
      during: latencies(watcher.events.moves.filter((t) => t >= (mapped?.at ?? ended) && t < ended)),
      idle: latencies(watcher.events.moves.filter((t) => t >= ended)),
    };
  } finally {
    await watcher.stop().catch(() => {});
    if (child) await stopProcesses(child, marker);
    await profile.remove();
  }
}

// ---------------------------------------------------------------------------------------------
// Figures

function median(values) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : null;
};
const seconds = (ms) => (ms === null || ms === undefined ? '–' : `${(ms / 1000).toFixed(1)} s`);
const millis = (ms) => (ms === null || ms === undefined ? '–' : `${Math.round(ms)} ms`);
const ratio = (a, b) => (a === null || b === null || !b ? '–' : `${(a / b).toFixed(2)}×`);

/** The medians of one program on one document. */
function summarize(runs) {
  const shown = runs.filter((r) => r.shown);
  // What a program that never showed the document spent meanwhile is worth printing too.
  const basis = shown.length ? shown : runs;
  const parts = {};
  for (const run of basis) {
    for (const [name, mib] of Object.entries(run.parts)) (parts[name] ??= []).push(mib);
  }
  const markNames = [...new Set(runs.flatMap((r) => Object.keys(r.marks)))];
  return {
    runs: runs.length,
    shownRuns: shown.length,
    window: median(runs.map((r) => r.window)),
    // Most runs must show the document for a median to mean anything.
    content: shown.length * 2 > runs.length ? median(shown.map((r) => r.content)) : null,
    busyUntil: median(basis.map((r) => r.busyUntil)),
    busyAtEnd: basis.some((r) => r.busyAtEnd),
    cpuSeconds: median(basis.map((r) => r.cpuSeconds)),
    pss: median(basis.map((r) => r.pss)),
    parts: Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, median(v)]).sort((a, b) => b[1] - a[1])),
    marks: Object.fromEntries(markNames.map((name) => [name, median(runs.map((r) => r.marks[name] ?? null))])),
  };
}

function contentText(summary, limitMs) {
  if (!summary) return '–';
  if (summary.content === null) return `not shown in ${seconds(limitMs)} (${summary.shownRuns}/${summary.runs} shown)`;
  const partial = summary.shownRuns < summary.runs ? ` (${summary.shownRuns}/${summary.runs} shown)` : '';
  return seconds(summary.content) + partial;
}

/** a / b of content on screen; an `a` never shown is at least the limit over b's time. */
function lowerBoundRatio(a, b, limitMs) {
  if (!b?.content) return '–';
  if (a.content === null) return `> ${(limitMs / b.content).toFixed(1)}×`;
  return ratio(a.content, b.content);
}
const pathologicalRatio = lowerBoundRatio;

function printResults(docs, results, options, extras) {
  const out = [];
  const line = (text = '') => out.push(text);
  const get = (doc, program) => results.get(doc.name)?.get(program) ?? null;
  const programsOf = (doc) => [...(results.get(doc.name)?.keys() ?? [])];
  const peerNames = ['retext', 'ghostwriter', 'apostrophe', 'okular'];

  line(`## Velinor and its peers (medians of ${options.runs} run(s); seconds from the process spawn; limit ${seconds(options.limitMs)})`);
  line();
  line('| Document | Program | Window | Content on screen | CPU busy until | CPU total | PSS (MiB) | PSS by process |');
  line('|---|---|---|---|---|---|---|---|');
  for (const doc of docs) {
    for (const program of programsOf(doc)) {
      const s = get(doc, program);
      const parts = Object.entries(s.parts).slice(0, 4).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
      line(`| ${doc.label} | ${PROGRAMS[program].label} | ${seconds(s.window)} | ${contentText(s, options.limitMs)} | `
        + `${s.busyAtEnd ? '≥ ' : ''}${seconds(s.busyUntil)} | ${s.cpuSeconds === null ? '–' : `${s.cpuSeconds.toFixed(1)} s`} | `
        + `${s.pss === null ? '–' : s.pss.toFixed(0)} | ${parts || '–'} |`);
    }
  }
  if (extras.engineSkipped.length) {
    line();
    line(`No bare-engine run for: ${extras.engineSkipped.join(', ')} (Velinor's conversion did not finish in Node within ${seconds(Math.min(options.limitMs, CONVERT_LIMIT_MS))}).`);
  }

  const velinorDocs = docs.filter((doc) => get(doc, 'velinor'));
  if (velinorDocs.length) {
    const names = [...new Set(velinorDocs.flatMap((doc) => Object.keys(get(doc, 'velinor').marks)))];
    line();
    line("## Velinor's own marks (median seconds from the spawn)");
    line();
    line(`| Document | ${names.join(' | ')} |`);
    line(`|---|${names.map(() => '---|').join('')}`);
    for (const doc of velinorDocs) {
      line(`| ${doc.label} | ${names.map((n) => seconds(get(doc, 'velinor').marks[n] ?? null)).join(' | ')} |`);
    }
  }

  line();
  line('## Ratios (content on screen and PSS; below 1 means Velinor is faster or smaller)');
  line();
  line('| Document | Velinor / fastest peer | Velinor / bare engine | PSS Velinor / smallest engine-based peer | PSS Velinor / bare engine |');
  line('|---|---|---|---|---|');
  for (const doc of velinorDocs.filter((d) => programsOf(d).length > 1)) {
    const velinor = get(doc, 'velinor');
    const peers = peerNames.map((p) => [p, get(doc, p)]).filter(([, s]) => s);
    const fastest = peers.filter(([, s]) => s.content !== null).sort((a, b) => a[1].content - b[1].content)[0];
    const smallest = peers.filter(([p, s]) => PROGRAMS[p].engineBased && s.pss !== null).sort((a, b) => a[1].pss - b[1].pss)[0];
    const engine = get(doc, 'engine');
    line(`| ${doc.label} | ${fastest ? `${lowerBoundRatio(velinor, fastest[1], options.limitMs)} (${PROGRAMS[fastest[0]].label})` : '–'} | `
      + `${engine ? lowerBoundRatio(velinor, engine, options.limitMs) : '–'} | `
      + `${smallest ? `${ratio(velinor.pss, smallest[1].pss)} (${PROGRAMS[smallest[0]].label})` : '–'} | `
      + `${engine ? ratio(velinor.pss, engine.pss) : '–'} |`);
  }

  const pathological = docs.filter((doc) => doc.kind === 'pathological' && get(doc, 'velinor'));
  if (pathological.length) {
    line();
    line('## Pathological inputs in Velinor, against ordinary text of the same size (target: within 3×)');
    line();
    line('| Input | Size | Content on screen | CPU total | Ordinary text | Ratio |');
    line('|---|---|---|---|---|---|');
    for (const doc of pathological) {
      const s = get(doc, 'velinor');
      const ordinary = results.get(`ordinary-${doc.size}`)?.get('velinor') ?? null;
      line(`| ${doc.shape} | ${doc.size} | ${contentText(s, options.limitMs)} | ${s.cpuSeconds === null ? '–' : `${s.cpuSeconds.toFixed(1)} s`} | `
        + `${ordinary ? seconds(ordinary.content) : '–'} | ${pathologicalRatio(s, ordinary, options.limitMs)} |`);
    }
  }

  if (extras.f5.length) {
    const f = (key) => median(extras.f5.map((r) => r[key]));
    line();
    line(`## F5 on the manual in Velinor (median of ${extras.f5.length}; seconds from the key press)`);
    line();
    line('| loading-shown | document-painted | document-complete | first screen change | content on screen | CPU busy until |');
    line('|---|---|---|---|---|---|');
    line(`| ${seconds(f('loadingShown'))} | ${seconds(f('documentPainted'))} | ${seconds(f('documentComplete'))} | `
      + `${seconds(f('firstScreenChange'))} | ${seconds(f('content'))} | ${seconds(f('busyUntil'))} |`);
  }

  if (extras.hover.length) {
    line();
    line('## Answer to the pointer while the 5 MB document loads in Velinor (hover on a button every 100 ms)');
    line();
    line('| Run | Loading lasted | Moves | Median answer during load | 95th percentile | Worst | Median answer once idle |');
    line('|---|---|---|---|---|---|---|');
    extras.hover.forEach((h, i) => {
      const until = h.byMark ? '' : h.byContent ? ' (content on screen in the main runs)' : ' (the limit)';
      line(`| ${i + 1} | ${seconds(h.loadingMs)}${until} | ${h.moves} | ${millis(median(h.during))} | `
        + `${millis(percentile(h.during, 0.95))} | ${millis(h.during.length ? Math.max(...h.during) : null)} | ${millis(median(h.idle))} |`);
    });
  }

  line();
  line('## Targets');
  line();
  for (const text of targets(docs, results, extras)) line(`- ${text}`);
  console.log(`\n${out.join('\n')}`);
}

/** The team's targets, each with the figure that decides it. */
function targets(docs, results, extras) {
  const get = (name, program) => results.get(name)?.get(program) ?? null;
  const verdict = (ok) => (ok === null ? 'not measured' : ok ? 'met' : 'NOT met');
  const out = [];
  const large = get('large-5m', 'velinor');
  if (large) {
    const firstScreen = large.marks['document-painted'] ?? large.marks['first-document-painted'] ?? null;
    // The spawn includes start-up; the time from asking is measured from the page being ready.
    const asked = large.marks['page-ready'] ?? null;
    const fromAsk = firstScreen !== null && asked !== null ? firstScreen - asked : null;
    out.push(`5 MB first screen within 2.5 s of asking (page ready → first content painted): ${seconds(fromAsk)}: ${verdict(fromAsk === null ? null : fromAsk <= 2500)}`);
    const engine = get('large-5m', 'engine');
    const whole = large.marks['document-complete'] ?? large.content;
    out.push(`5 MB whole document within the bare engine's time: Velinor ${seconds(whole)}${large.marks['document-complete'] === undefined ? ' (screen settled; no document-complete mark)' : ''}, `
      + `engine ${seconds(engine?.content ?? null)}: ${verdict(whole === null || !engine?.content ? null : whole <= engine.content)}`);
  }
  if (extras.hover.length) {
    const worst = Math.max(...extras.hover.flatMap((h) => h.during));
    out.push(`every input answered within 100 ms while loading: worst ${millis(Number.isFinite(worst) ? worst : null)}: ${verdict(Number.isFinite(worst) ? worst <= 100 : null)}`);
  }
  const pathological = docs.filter((doc) => doc.kind === 'pathological' && get(doc.name, 'velinor'));
  if (pathological.length) {
    const failing = pathological.filter((doc) => {
      const s = get(doc.name, 'velinor');
      const ordinary = get(`ordinary-${doc.size}`, 'velinor');
      return s.content === null || !ordinary?.content || s.content > 3 * ordinary.content;
    });
    out.push(`pathological inputs within 3× ordinary text of the same size: ${pathological.length - failing.length}/${pathological.length}`
      + `${failing.length ? ` (not: ${failing.map((d) => d.name).join(', ')})` : ''}: ${verdict(!failing.length)}`);
  }
  const readme = get('readme-200k', 'velinor');
  if (readme) {
    const peers = ['retext', 'ghostwriter', 'apostrophe', 'okular'].map((p) => get('readme-200k', p)?.content ?? null).filter((v) => v !== null);
    const fastest = peers.length ? Math.min(...peers) : null;
    out.push(`200 KB README on screen in at most half the fastest peer's time: ${seconds(readme.content)} vs ${seconds(fastest)}: `
      + `${verdict(readme.content === null || fastest === null ? null : readme.content <= fastest / 2)}`);
    const enginePeers = ['retext', 'ghostwriter', 'apostrophe'].map((p) => get('readme-200k', p)?.pss ?? null).filter((v) => v !== null);
    const engine = get('readme-200k', 'engine');
    const pssText = readme.pss === null ? '–' : `${readme.pss.toFixed(0)} MiB`;
    out.push(`200 KB README PSS below every engine-based peer: ${pssText} vs ${enginePeers.length ? `${Math.min(...enginePeers).toFixed(0)} MiB` : '–'}: `
      + `${verdict(readme.pss === null || !enginePeers.length ? null : readme.pss < Math.min(...enginePeers))}`);
    out.push(`200 KB README PSS ≤ 0.75× the bare engine: ${ratio(readme.pss, engine?.pss ?? null)}: `
      + `${verdict(readme.pss === null || !engine?.pss ? null : readme.pss <= 0.75 * engine.pss)}`);
  }
  for (const name of ['readme-5k', 'readme-200k', 'large-5m']) {
    const s = get(name, 'velinor');
    if (!s || s.content === null) continue;
    out.push(`CPU quiet soon after the document is shown (${name}): busy until ${s.busyAtEnd ? '≥ ' : ''}${seconds(s.busyUntil)}, `
      + `${seconds(s.busyUntil - s.content)} after the content was on screen`);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Main

const options = parseOptions(process.argv.slice(2));
const wanted = (name) => !options.programs || options.programs.includes(name);
const available = Object.keys(PROGRAMS).filter((name) => wanted(name) && (PROGRAMS[name].installed?.() ?? existsSync(binary)));
const missing = Object.keys(PROGRAMS).filter((name) => wanted(name) && !available.includes(name));
await buildSampler();
const workDir = await mkdtemp(path.join(os.tmpdir(), 'velinor-peers-'));
const display = await startDisplay();
const stopAll = async () => {
  await display.stop();
  await rm(workDir, { recursive: true, force: true });
};
// Interrupted, it still prints what it measured so far.
let report = () => {};
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    report();
    stopAll().finally(() => process.exit(130));
  });
}
try {
  console.log(`Velinor: ${binary}`);
  console.log(`programs: ${available.join(', ')}${missing.length ? ` (not installed: ${missing.join(', ')})` : ''}`);
  const docs = buildDocuments(options);
  const convert = await loadConverter(workDir);
  const results = new Map();
  const extras = { f5: [], hover: [], engineSkipped: [] };
  report = () => printResults(docs.filter((doc) => results.has(doc.name)), results, options, extras);
  for (const doc of docs) {
    const folder = path.join(workDir, doc.name);
    await mkdir(folder);
    doc.path = path.join(folder, doc.file);
    await writeFile(doc.path, doc.text);
    // The pathological inputs are Velinor's own yardstick (against ordinary text of the same
    // size): the peers and the bare engine run them only when asked.
    const programs = available.filter((name) => name === 'velinor'
      || options.peersEverywhere || !['ordinary', 'pathological'].includes(doc.kind));
    if (programs.includes('engine')) {
      const html = await convert(doc.text, Math.min(options.limitMs, CONVERT_LIMIT_MS));
      if (html === null) {
        programs.splice(programs.indexOf('engine'), 1);
        extras.engineSkipped.push(doc.name);
      } else {
        doc.htmlPath = path.join(workDir, `${doc.name}.html`);
        await writeFile(doc.htmlPath, enginePage(doc.label, html));
      }
    }
    console.log(`\n${doc.name}: ${doc.label}, ${Buffer.byteLength(doc.text)} bytes`);
    const runs = new Map(programs.map((name) => [name, []]));
    // Alternating runs, so a slow moment of the shared machine hits every program alike; a
    // program that did not show the document once is not asked again for it.
    for (let round = 0; round < options.runs; round++) {
      for (const name of programs) {
        if (runs.get(name).length && !runs.get(name).some((r) => r.shown)) continue;
        const after = name === 'velinor' && doc.kind === 'manual' ? pressF5 : undefined;
        const run = await measureRun(display.display, name, doc, options, after);
        runs.get(name).push(run);
        if (run.f5) extras.f5.push(run.f5);
        const marks = Object.entries(run.marks).map(([k, v]) => `${k} ${seconds(v)}`).join(', ');
        console.log(`  ${round + 1} ${PROGRAMS[name].label}: window ${seconds(run.window)}, content ${run.shown ? seconds(run.content) : 'not shown'}, `
          + `CPU busy until ${run.busyAtEnd ? '≥ ' : ''}${seconds(run.busyUntil)} (${run.cpuSeconds.toFixed(1)} s), PSS ${run.pss.toFixed(0)} MiB`
          + ` [${run.endedBy}]${marks ? `; marks: ${marks}` : ''}`
          + `${run.f5 ? `; F5: ${Object.entries(run.f5).map(([k, v]) => `${k} ${typeof v === 'string' ? v : seconds(v)}`).join(', ')}` : ''}`
          + `${run.errors ? `\n    ${run.errors.trim().split('\n').slice(-3).join('\n    ')}` : ''}`);
      }
    }
    results.set(doc.name, new Map([...runs].map(([name, list]) => [name, summarize(list)])));
    if (doc.kind === 'large' && available.includes('velinor')) {
      const calibration = await calibrateHover(display.display);
      console.log(`  hover: the settings button at ${Object.values(calibration.button).join(',')} (x,y,w,h), pointer away at ${calibration.neutral.x},${calibration.neutral.y}`);
      for (let round = 0; round < options.runs; round++) {
        const hover = await hoverRun(display.display, doc, calibration, options, results.get(doc.name).get('velinor').content);
        extras.hover.push(hover);
        console.log(`  hover ${round + 1}: ${hover.moves} moves from ${seconds(hover.movingFrom)}, ${hover.answered} button changes${hover.misplaced ? ' (the window is not where calibrated!)' : ''}, loading ${seconds(hover.loadingMs)}, `
          + `worst answer during load ${millis(hover.during.length ? Math.max(...hover.during) : null)}, idle median ${millis(median(hover.idle))}`);
      }
    }
  }
  report();
} finally {
  await stopAll();
}
