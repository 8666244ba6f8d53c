#!/usr/bin/env node
// Markdown conversion in JavaScriptCore, the engine of the program's page: every case of
// cases.mjs at 100 KB and 1 MB, timed in the same libjavascriptcoregtk the web process loads
// (JIT on), median of three fresh runs, with the ratio to ordinary text of the same size.
//
//   node bench/convert/run.mjs [--sizes 100000,1000000] [--cases emph,lt] [--runs 3]
//                              [--timeout 60] [--profile regexp|methods] [--entry FILE]
//
// --profile prints, for one run per case, the patterns or the marked methods that took the
// time. --entry bundles another entry instead of entry.ts (an older copy of the conversion, to
// compare). Needs gcc and pkg-config (javascriptcoregtk-4.1) and web's npm packages.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { cases } from './cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const out = path.join(root, 'build-bench', 'convert');

const { values: options } = parseArgs({
  options: {
    sizes: { type: 'string', default: '100000,1000000' },
    cases: { type: 'string' },
    runs: { type: 'string', default: '3' },
    timeout: { type: 'string', default: '60' },
    profile: { type: 'string' },
    entry: { type: 'string' },
  },
});
const sizes = options.sizes.split(',').map(Number);
const runs = Number(options.runs);
const timeoutMs = Number(options.timeout) * 1000;

// One conversion, timed inside the engine so that start-up and parsing the bundle stay out.
const TIME = `(function () {
  const started = Date.now();
  try { parseMarkdown(ARGS[0]); } catch (e) {
    return (Date.now() - started) + ' error ' + String(e.name || e).slice(0, 40);
  }
  return String(Date.now() - started);
})()`;

// Time per RegExp pattern, or per marked method; the five largest.
const PROFILES = {
  regexp: `(function () {
    const stats = new Map(); const exec = RegExp.prototype.exec;
    RegExp.prototype.exec = function (s) {
      const t = Date.now(); const r = exec.call(this, s); const d = Date.now() - t;
      const k = this.source.slice(0, 100) + '/' + this.flags; const e = stats.get(k) || [0, 0];
      e[0] += d; e[1]++; stats.set(k, e); return r;
    };
    // The rewritten rules carry an exec of their own.
    for (const table of [K.Lexer.rules.block.gfm, K.Lexer.rules.inline.gfm]) {
      for (const [name, rule] of Object.entries(table)) {
        if (!(rule instanceof RegExp) || !Object.hasOwn(rule, 'exec')) continue;
        const own = rule.exec;
        rule.exec = function (s) {
          const t = Date.now(); const r = own.call(this, s); const d = Date.now() - t;
          const e = stats.get(name) || [0, 0]; e[0] += d; e[1]++; stats.set(name, e); return r;
        };
      }
    }
    const started = Date.now(); let r = '';
    try { parseMarkdown(ARGS[0]); } catch (e) { r = ' ' + String(e).slice(0, 60); }
    RegExp.prototype.exec = exec;
    return (Date.now() - started) + 'ms' + r + '\\n' + [...stats].sort((a, b) => b[1][0] - a[1][0])
      .slice(0, 5).map(([k, v]) => '    ' + v[0] + 'ms ' + v[1] + 'x ' + k).join('\\n');
  })()`,
  methods: `(function () {
    const stats = new Map();
    for (const [cn, C] of Object.entries(K)) {
      const p = C.prototype;
      for (const m of Object.getOwnPropertyNames(p)) {
        const f = Object.getOwnPropertyDescriptor(p, m).value;
        if (typeof f !== 'function' || m === 'constructor') continue;
        p[m] = function (...a) {
          const t = Date.now();
          try { return f.apply(this, a); } finally {
            const d = Date.now() - t; const e = stats.get(cn + '.' + m) || [0, 0];
            e[0] += d; e[1]++; stats.set(cn + '.' + m, e);
          }
        };
      }
    }
    const started = Date.now(); let r = '';
    try { parseMarkdown(ARGS[0]); } catch (e) { r = ' ' + String(e).slice(0, 60); }
    return (Date.now() - started) + 'ms' + r + '\\n' + [...stats].sort((a, b) => b[1][0] - a[1][0])
      .slice(0, 6).map(([k, v]) => '    ' + v[0] + 'ms ' + v[1] + 'x ' + k).join('\\n');
  })()`,
};

function build() {
  mkdirSync(out, { recursive: true });
  const jscrun = path.join(out, 'jscrun');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'javascriptcoregtk-4.1'])
    .toString().trim().split(/\s+/);
  execFileSync('gcc', ['-O2', path.join(here, 'jscrun.c'), '-o', jscrun, ...flags]);
  const esbuild = createRequire(path.join(root, 'web', 'package.json'))('esbuild');
  const bundle = path.join(out, 'convert.js');
  esbuild.buildSync({
    entryPoints: [path.resolve(options.entry ?? path.join(here, 'entry.ts'))],
    bundle: true, format: 'iife', outfile: bundle,
    logLevel: 'error', nodePaths: [path.join(root, 'web', 'node_modules')],
  });
  return { jscrun, bundle };
}

function script(bundle, body) {
  const file = path.join(out, `run-${body === TIME ? 'time' : options.profile}.js`);
  writeFileSync(file, `${execFileSync('cat', [bundle])}\n${body}\n`);
  return file;
}

function runOnce(jscrun, file, input) {
  const result = spawnSync(jscrun, [file, input], { timeout: timeoutMs, encoding: 'utf8' });
  if (result.error?.code === 'ETIMEDOUT' || result.signal) return { timedOut: true };
  if (result.status !== 0) return { failed: result.stderr.trim().slice(0, 80) };
  return { output: result.stdout.trim() };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function main() {
  const { jscrun, bundle } = build();
  const body = options.profile ? PROFILES[options.profile] : TIME;
  if (!body) throw new Error(`unknown profile ${options.profile}`);
  const file = script(bundle, body);
  const selected = options.cases?.split(',');
  for (const size of sizes) {
    const all = cases(size);
    const names = ['text', ...Object.keys(all).filter((n) => n !== 'text'
      && (!selected || selected.includes(n)))];
    let baseline = null;
    for (const name of names) {
      const input = path.join(out, `${name}-${size}.md`);
      writeFileSync(input, all[name]());
      if (options.profile) {
        const r = runOnce(jscrun, file, input);
        console.log(`${name} ${size}: ${r.output ?? (r.timedOut ? 'timed out' : r.failed)}`);
        continue;
      }
      const times = [];
      let note = '';
      for (let i = 0; i < runs; i++) {
        const r = runOnce(jscrun, file, input);
        if (r.timedOut) { note = `> ${timeoutMs / 1000} s`; break; }
        if (r.failed) { note = `failed: ${r.failed}`; break; }
        times.push(Number(r.output.split(' ')[0]));
        // A refusal or failure is timed too: how long the user waits for the message.
        if (r.output.includes(' error ')) note = r.output.slice(r.output.indexOf('error'));
      }
      const ms = times.length === 0 ? null : median(times);
      if (name === 'text') baseline = ms;
      const ratio = ms !== null && baseline ? (ms / baseline).toFixed(1) : '-';
      console.log(`${name.padEnd(16)} ${String(size).padStart(8)}  ${
        (ms === null ? note : `${ms} ms`).padStart(12)}  ${ms === null ? '' : `${ratio.padStart(6)}x`}  ${
        ms !== null ? note : ''}`);
    }
  }
}

main();
