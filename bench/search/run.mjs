#!/usr/bin/env node
// The folder search in the real program: time from the query's submission in the sidebar
// (Enter) to the first page of results painted, on a generated folder of 10 000 Markdown
// documents (100 MB), for a word one document in ten holds and for a word none holds. Median
// of several runs, under an Xvfb of its own; the aim is 300 ms.
//
//   node bench/search/run.mjs [runs]       (needs tests/e2e's npm packages and a built program;
//                                           VELINOR_BINARY picks another build)
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  corpusDir, inPage, launch, makeFolder, makeProfile, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const RUNS = Number(process.argv[2] ?? 5);
const FOLDERS = 100;
const PER_FOLDER = 100;
const DOCUMENT_BYTES = 10_000;
const AIM_MS = 300;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** 10 000 documents cut from a real manual at different places; one in ten holds the word. */
async function writeFolder(root) {
  const manual = (await readFile(path.join(corpusDir, 'large-markdown/rclone-MANUAL.md'), 'utf8'));
  const source = manual + manual;
  let seed = 20261216;
  const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
  for (let f = 0; f < FOLDERS; f++) {
    const folder = path.join(root, `parte-${String(f).padStart(2, '0')}`);
    await mkdir(folder);
    for (let d = 0; d < PER_FOLDER; d++) {
      const start = next() % manual.length;
      let text = source.slice(start, start + DOCUMENT_BYTES);
      if (d % 10 === 3) text = `${text.slice(0, text.length / 2)}\nCONFIGURAÇÃO geral\n${text.slice(text.length / 2)}`;
      await writeFile(path.join(folder, `documento-${String(d).padStart(3, '0')}.md`), text);
    }
  }
}

/** Milliseconds from submitting `query` to the first frame painted after its answer. */
function timeSearch(driver, query) {
  return inPage(driver, `
    const [query] = args;
    const panel = document.querySelector('.workspace-search');
    const input = panel.querySelector('.workspace-search-input');
    input.value = '';
    input.form.requestSubmit();
    input.value = query;
    const started = performance.now();
    input.form.requestSubmit();
    await new Promise((resolve) => {
      const check = () => (panel.hasAttribute('aria-busy') ? requestAnimationFrame(check) : resolve());
      requestAnimationFrame(check);
    });
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    return { ms: performance.now() - started, shown: panel.querySelectorAll('.search-document').length,
      status: panel.querySelector('.workspace-search-status').textContent };
  `, query);
}

const display = await startDisplay();
const profile = await makeProfile();
const docs = await makeFolder({ 'README.md': '# Busca\n' });
let app;
try {
  await writeFolder(docs.root);
  app = await launch({ display: display.display, profile, args: [docs.root] });
  await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Busca'");
  for (const [name, query] of [['word', 'configuração'], ['missing word', 'inexistente']]) {
    await timeSearch(app.driver, query); // the first run warms the disk cache
    const runs = [];
    let last;
    for (let i = 0; i < RUNS; i++) {
      last = await timeSearch(app.driver, query);
      runs.push(last.ms);
    }
    console.log(`${name} "${query}": first page painted in ${median(runs).toFixed(0)} ms median `
      + `(runs ${runs.map((ms) => ms.toFixed(0)).join(', ')}; aim ${AIM_MS} ms) — ${last.status}`);
  }
} finally {
  await app?.quit();
  await profile.remove();
  await docs.remove();
  await display.stop();
}
