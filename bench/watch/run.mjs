#!/usr/bin/env node
// Following the disk, measured on the real program:
//  1. the time from another process's write of the open document (200 KB of a real manual, or
//     with `--mib N` N MiB of real manuals and change logs) to the reloaded document on screen
//     (median and 95th percentile) and to the whole new version in place, in the window under
//     an Xvfb of its own, next to the same document opened by a click in the tree;
//  2. the processor time the program uses while idle with a watched folder of 10 000
//     documents (in 100 folders), in console mode, which runs the same watcher (left out by
//     `--only refresh`).
//
//   node bench/watch/run.mjs [writes] [--mib N] [--only refresh]
//        (needs tests/e2e's npm packages and a built program; VELINOR_BINARY picks another build)
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { mkdir, open, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { largeDocument } from '../lib/documents.mjs';
import {
  binary, corpusDir, launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: { mib: { type: 'string' }, only: { type: 'string' } },
});
const WRITES = Number(positionals[0] ?? 20);
const MIB = options.mib === undefined ? null : Number(options.mib);
const DOCUMENT_BYTES = MIB === null ? 200 * 1024 : Math.round(MIB * 1024 * 1024);
const SIZE = MIB === null ? '200 KB' : `${MIB} MiB`;
const IDLE_MS = 10000;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

async function manual() {
  if (MIB !== null) return (await largeDocument(DOCUMENT_BYTES)).replace(/^# Documento grande\n\n/, '');
  const handle = await open(path.join(corpusDir, 'large-markdown/rclone-MANUAL.md'));
  const { buffer } = await handle.read(Buffer.alloc(DOCUMENT_BYTES), 0, DOCUMENT_BYTES, 0);
  await handle.close();
  const text = buffer.toString('utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1);
}

async function reloadTimes() {
  const body = await manual();
  const display = await startDisplay();
  const profile = await makeProfile();
  const folder = await makeFolder({ 'README.md': `# Versão 0\n\n${body}`, 'B.md': `# Outro\n\n${body}` });
  const app = await launch({ display: display.display, profile, args: [folder.root] });
  const times = [];
  const wholes = [];
  const opens = [];
  // Notes the wall-clock time at which the document's first heading reads `title` and, with
  // `end`, the time at which its last block ends with `end` (the whole new version is in place).
  const observe = (title, end = null) => app.driver.executeScript(`
        window.__watchBench = null;
        window.__watchWhole = null;
        const doc = document.getElementById('document');
        const last = () => {
          const block = doc.lastElementChild;
          return (block?.localName === 'velinor-part' ? block.lastElementChild : block)?.textContent;
        };
        const observer = new MutationObserver(() => {
          if (window.__watchBench === null && doc.querySelector('h1')?.textContent === ${JSON.stringify(title)}) {
            window.__watchBench = Date.now();
          }
          if (window.__watchBench !== null && (${JSON.stringify(end)} === null || last()?.trimEnd().endsWith(${JSON.stringify(end)}))) {
            window.__watchWhole = Date.now();
            observer.disconnect();
          }
        });
        observer.observe(doc, { childList: true });`);
  try {
    await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Versão 0'", 120000);
    // The whole first document is on screen before the first write.
    await waitInPage(app.driver, "document.getElementById('loading').hidden", 120000);
    for (let i = 1; i <= WRITES; i += 1) {
      const title = `Versão ${i}`;
      const end = `Fim da versão ${i}.`;
      await observe(title, end);
      const written = Date.now();
      await writeFile(path.join(folder.root, 'README.md'), `# ${title}\n\n${body}\n\n${end}\n`);
      // The next write waits for the whole of this version, so that each is timed on its own.
      await waitInPage(app.driver, 'window.__watchWhole !== null', 300000);
      const [shown, whole] = await app.driver.executeScript('return [window.__watchBench, window.__watchWhole];');
      times.push(shown - written);
      wholes.push(whole - written);
      await sleep(300);
    }
    // The baseline: the same size of document opened by a click in the tree (read and render).
    for (let i = 0; i < WRITES; i += 1) {
      const [file, title] = i % 2 === 0 ? ['B.md', 'Outro'] : ['README.md', `Versão ${WRITES}`];
      await observe(title);
      const clicked = await app.driver.executeScript(
        `const at = Date.now(); document.querySelector('#file-tree button[data-path="${file}"]').click(); return at;`);
      await waitInPage(app.driver, 'window.__watchBench !== null', 120000);
      opens.push((await app.driver.executeScript('return window.__watchBench;')) - clicked);
      await waitInPage(app.driver, "document.getElementById('loading').hidden", 120000);
      await sleep(300);
    }
  } finally {
    await app.quit();
    await folder.remove();
    await profile.remove();
    await display.stop();
  }
  return { times, wholes, opens };
}

function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]); // utime + stime
  return ticks / 100;
}

async function idleCpu() {
  const root = path.join(os.tmpdir(), `velinor-watch-bench-${process.pid}`);
  for (let d = 0; d < 100; d += 1) {
    const dir = path.join(root, `pasta-${d}`);
    await mkdir(dir, { recursive: true });
    await Promise.all(Array.from({ length: 100 }, (_, f) => writeFile(path.join(dir, `doc-${f}.md`), `# Doc ${d}/${f}\n`)));
  }
  const profile = await makeProfile();
  const child = spawn(binary, ['--console', root], { env: { ...process.env, ...profile.env }, stdio: ['pipe', 'pipe', 'ignore'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  try {
    child.stdin.write('{"id":1,"command":"startup_workspace","args":{}}\n');
    while (!output.includes('"id":1')) await sleep(20);
    child.stdin.write('{"id":2,"command":"activate_workspace","args":{"workspaceId":1}}\n');
    while (!output.includes('"id":2')) await sleep(20);
    await sleep(2000); // the watches are set
    const before = cpuSeconds(child.pid);
    await sleep(IDLE_MS);
    const used = cpuSeconds(child.pid) - before;
    const events = (output.match(/"event"/g) ?? []).length;
    return { used, events };
  } finally {
    child.stdin.end();
    await Promise.race([once(child, 'exit'), sleep(5000)]);
    child.kill('SIGKILL');
    await profile.remove();
    const { rm } = await import('node:fs/promises');
    await rm(root, { recursive: true, force: true });
  }
}

const { times, wholes, opens } = await reloadTimes();
console.log(`write → reloaded ${SIZE} document on screen, ${times.length} writes: median ${percentile(times, 50)} ms, p95 ${percentile(times, 95)} ms`);
console.log(`write → the whole new version in place: median ${percentile(wholes, 50)} ms, p95 ${percentile(wholes, 95)} ms`);
console.log(`baseline, click in the tree → the same size of document on screen: median ${percentile(opens, 50)} ms, p95 ${percentile(opens, 95)} ms`);
if (options.only === 'refresh') process.exit(0);
const idle = await idleCpu();
console.log(`idle with 10 000 watched documents in 100 folders: ${(idle.used * 1000).toFixed(0)} ms of CPU in ${IDLE_MS / 1000} s (clock ticks of 10 ms), ${idle.events} events`);
