#!/usr/bin/env node
// Converting large ordinary documents: the page's conversion in JavaScriptCore (the engine of
// the web process, where the render worker runs) against stock marked with the same settings in
// Node, on the same text. Every run is a fresh process, as each render is a fresh worker; median
// of several runs. Also checks that both give the same HTML.
//
//   node bench/convert/ordinary.mjs [runs]   (needs web's npm packages, a C compiler and
//                                             libjavascriptcoregtk-4.1's headers)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const RUNS = Number(process.argv[2] ?? 3);
const MIX_BYTES = 5 * 1024 * 1024;

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../..');
const web = path.join(repoRoot, 'web');
const corpusDir = process.env.VELINOR_CORPUS
  ?? [path.resolve(repoRoot, '../shared/corpus'), path.resolve(repoRoot, '../../shared/corpus')]
    .find((dir) => statSync(dir, { throwIfNoEntry: false })?.isDirectory());

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const digest = (text) => createHash('sha256').update(text).digest('hex');

function markdownFiles(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return markdownFiles(full);
    return name.endsWith('.md') ? [full] : [];
  });
}

/** The first `bytes` bytes of a file, cut back to the last line end. */
function head(file, bytes) {
  const text = readFileSync(file).subarray(0, bytes).toString('utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1);
}

/** 5 MiB of real manuals and change logs, cut at line ends (as the find benchmark's document). */
function mixDocument() {
  let text = '# Documento grande\n\n';
  for (const name of ['rclone-MANUAL.md', 'traefik-CHANGELOG.md', 'rclone-MANUAL.md']) {
    const left = MIX_BYTES - Buffer.byteLength(text);
    if (left <= 0) break;
    text += `${head(path.join(corpusDir, 'large-markdown', name), left)}\n`;
  }
  return text;
}

const work = mkdtempSync(path.join(tmpdir(), 'velinor-convert-bench-'));
try {
  const jscrun = path.join(work, 'jscrun');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'javascriptcoregtk-4.1'], { encoding: 'utf8' });
  execFileSync('cc', ['-O2', path.join(here, 'jscrun.c'), '-o', jscrun, ...flags.trim().split(/\s+/)]);

  // One bundle of the conversion module for each engine: a script for JavaScriptCore, a module
  // for Node (whose settings also make the stock instance).
  const esbuild = path.join(web, 'node_modules', '.bin', 'esbuild');
  const entry = "export { parseMarkdown, markedOptions } from './src/render/convert';\n";
  const bundle = (format, outfile) => execFileSync(esbuild,
    ['--bundle', `--format=${format}`, '--global-name=velinorConvert', '--loader=ts', `--outfile=${outfile}`,
      '--log-level=warning'], { cwd: web, input: entry });
  const script = path.join(work, 'convert.js');
  const module = path.join(work, 'convert.mjs');
  bundle('iife', script);
  bundle('esm', module);
  writeFileSync(script, `${readFileSync(script, 'utf8')}
(() => {
  const text = ARGS[0];
  const start = Date.now();
  const cpuStart = cpuMilliseconds();
  const html = velinorConvert.parseMarkdown(text);
  return JSON.stringify({ ms: Date.now() - start, cpuMs: cpuMilliseconds() - cpuStart, html });
})()`);

  // Stock marked in Node, also a fresh process per run: the same marked file under another
  // address is a separate module with its own, stock rules; our bundle gives only the settings.
  const markedFile = path.join(web, 'node_modules', 'marked', 'lib', 'marked.esm.js');
  const stockScript = path.join(work, 'stock.mjs');
  writeFileSync(stockScript, `
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
const { markedOptions } = await import(${JSON.stringify(pathToFileURL(module).href)});
const { Marked } = await import(${JSON.stringify(`${pathToFileURL(markedFile).href}?stock`)});
const stock = new Marked(markedOptions());
const text = readFileSync(process.argv[2], 'utf8');
const start = performance.now();
const cpuStart = process.cpuUsage();
const html = stock.parse(text, { async: false });
const cpu = process.cpuUsage(cpuStart);
console.log(JSON.stringify({ ms: performance.now() - start, cpuMs: (cpu.user + cpu.system) / 1000,
  digest: createHash('sha256').update(html).digest('hex') }));
`);

  const documents = [
    ['traefik-CHANGELOG.md', readFileSync(path.join(corpusDir, 'large-markdown', 'traefik-CHANGELOG.md'), 'utf8')],
    ['rclone-MANUAL.md', readFileSync(path.join(corpusDir, 'large-markdown', 'rclone-MANUAL.md'), 'utf8')],
    ['docs-rust-book (all chapters)',
      markdownFiles(path.join(corpusDir, 'docs-rust-book')).map((file) => readFileSync(file, 'utf8')).join('\n')],
    ['5 MiB mix', mixDocument()],
  ];

  // Processor time is the steadier figure on a busy machine; it counts every thread (compilers
  // and collectors included) in both engines.
  console.log(`median of ${RUNS} runs, each in a fresh process: our conversion in JavaScriptCore `
    + 'vs stock marked with the same settings in Node');
  for (const [label, text] of documents) {
    const input = path.join(work, 'input.md');
    writeFileSync(input, text);
    const jsc = { wall: [], cpu: [] };
    let jscHtml = '';
    for (let i = 0; i < RUNS; i++) {
      const out = JSON.parse(execFileSync(jscrun, [script, input], { encoding: 'utf8', maxBuffer: 1 << 30 }));
      jsc.wall.push(out.ms);
      jsc.cpu.push(out.cpuMs);
      jscHtml = out.html;
    }
    const node = { wall: [], cpu: [] };
    let stockDigest = '';
    for (let i = 0; i < RUNS; i++) {
      const out = JSON.parse(execFileSync(process.execPath, [stockScript, input], { encoding: 'utf8' }));
      node.wall.push(out.ms);
      node.cpu.push(out.cpuMs);
      stockDigest = out.digest;
    }
    const same = digest(jscHtml) === stockDigest ? 'same HTML' : 'HTML DIFFERS';
    const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
    const line = (kind) => `${seconds(median(jsc[kind]))} vs ${seconds(median(node[kind]))}, `
      + `ratio ${(median(jsc[kind]) / median(node[kind])).toFixed(2)}`;
    console.log(`${label} (${(Buffer.byteLength(text) / 1048576).toFixed(2)} MiB): `
      + `elapsed ${line('wall')}; processor ${line('cpu')}; ${same}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
