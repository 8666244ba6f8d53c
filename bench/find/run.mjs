#!/usr/bin/env node
// Find in a 5 MB document, in the real program, for a word that is everywhere (the count stops
// at 1000+), one that is fairly common, and one that is rare, searched from the middle of the
// document: from the last keystroke (the 120 ms pause left out) to the count set, to the first
// frame after it (the count on screen), to the first frame with the active match in view, and
// to the last match marked; the longest the page held still meanwhile (a 10 ms interval timer's
// longest gap); and from Enter to the next match on screen. Median of several rounds, under an
// Xvfb of its own.
//
//   node bench/find/run.mjs [rounds]      (needs tests/e2e's npm packages and a built program;
//                                          VELINOR_BINARY picks another build)
import { expectShown, largeDocument, shownTextLength } from '../lib/documents.mjs';
import {
  launch, makeFolder, makeProfile, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const DOCUMENT_BYTES = 5 * 1024 * 1024;
const DEBOUNCE_MS = 120;
const QUERIES = ['the', 'remote', 'checksum'];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// One round in the page: type the query (the value changes and "input" fires, as with a key),
// wait for the count, then press Enter and wait for the frame where the next match is in view.
const ROUND = `
  const [query] = args;
  const input = document.getElementById('find-input');
  const count = document.getElementById('find-count');
  const scroll = document.getElementById('reader-scroll');
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const inView = (mark) => {
    if (mark === null) return false;
    const view = scroll.getBoundingClientRect();
    const box = mark.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom;
  };
  document.getElementById('find').click();
  input.value = '';
  input.dispatchEvent(new Event('input'));
  await new Promise((r) => setTimeout(r, 300));
  // Searched from the middle of the document, where a reader would be.
  scroll.scrollTop = scroll.scrollHeight / 2;
  // The parts that come into view are laid out, and the view kept still, before the search.
  await frame();
  await new Promise((r) => setTimeout(r, 1000));
  await frame();
  // The longest the page held still from the keystroke until every match was marked.
  let last = performance.now();
  let stall = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    stall = Math.max(stall, now - last);
    last = now;
  }, 10);
  const typed = performance.now();
  input.value = query;
  input.dispatchEvent(new Event('input'));
  await new Promise((resolve) => {
    const seen = new MutationObserver(() => { if (count.textContent !== '') { seen.disconnect(); resolve(); } });
    seen.observe(count, { childList: true, characterData: true, subtree: true });
  });
  const counted = performance.now();
  await frame();
  const countShown = performance.now();
  while (!inView(document.querySelector('mark.reader-match.active')) && performance.now() - counted < 20000) await frame();
  const markShown = performance.now();
  // Every match marked: as many marks' groups as the count says (the count is at most 1000).
  const total = parseInt(count.textContent.split('/')[1], 10);
  const marks = document.getElementsByClassName('reader-match');
  // (A match whose text lies only between table cells has no mark: it is over once the marks
  // stop growing for a second.)
  let allMarked = performance.now();
  for (let seen = marks.length; marks.length < total && performance.now() - allMarked < 1000;) {
    await new Promise((r) => setTimeout(r, 50));
    if (marks.length !== seen) {
      seen = marks.length;
      allMarked = performance.now();
    }
  }
  clearInterval(ticker);
  const shown = count.textContent;
  await frame();
  const before = document.querySelector('mark.reader-match.active');
  const pressed = performance.now();
  document.getElementById('find-bar').requestSubmit();
  for (;;) {
    const mark = document.querySelector('mark.reader-match.active');
    if ((mark !== before && inView(mark)) || performance.now() - pressed > 20000) break;
    await frame();
  }
  const visible = performance.now();
  // The first step of every search on its own: reading the text of every node.
  const read = performance.now();
  const walker = document.createTreeWalker(document.getElementById('document'), NodeFilter.SHOW_TEXT);
  const parts = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) parts.push(node.data);
  parts.join('');
  const readText = performance.now() - read;
  return {
    count: shown, toCount: counted - typed - ${DEBOUNCE_MS}, toCountShown: countShown - typed - ${DEBOUNCE_MS},
    toMark: markShown - typed - ${DEBOUNCE_MS}, toAll: allMarked - typed - ${DEBOUNCE_MS}, stall, toNext: visible - pressed, readText,
  };
`;

const TEXT_NODES = `
  const walker = document.createTreeWalker(document.getElementById('document'), NodeFilter.SHOW_TEXT);
  let nodes = 0;
  while (walker.nextNode()) nodes++;
  return nodes;`;

const text = await largeDocument(DOCUMENT_BYTES);
const expectedText = await shownTextLength(text);
const display = await startDisplay();
const profile = await makeProfile();
const docs = await makeFolder({ 'README.md': text });
let app;
try {
  app = await launch({ display: display.display, profile, args: [docs.root] });
  // The whole document: its first heading shown and the reading area no longer busy (the
  // loading indicator goes only once the last part is placed).
  await waitInPage(app.driver, "document.querySelector('#document h1')?.textContent === 'Documento grande'"
    + " && !document.getElementById('reader-scroll').hasAttribute('aria-busy') && document.getElementById('loading').hidden", 900000);
  await app.driver.manage().setTimeouts({ script: 120000 });
  const shown = await app.driver.executeScript("return document.getElementById('document').textContent.length");
  expectShown(shown, expectedText, 'find benchmark document');
  console.log(`document: ${(Buffer.byteLength(text) / 1048576).toFixed(1)} MiB of Markdown, `
    + `${shown} characters of text (${expectedText} expected), `
    + `${await app.driver.executeScript(TEXT_NODES)} text nodes`);
  for (const query of QUERIES) {
    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) {
      const outcome = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        (async (...args) => { ${ROUND} })(...Array.prototype.slice.call(arguments, 0, -1)).then(done, (e) => done({ error: String(e) }));`, query);
      if (outcome.error) throw new Error(outcome.error);
      rounds.push(outcome);
    }
    const figure = (key) => median(rounds.map((r) => r[key])).toFixed(0);
    console.log(`"${query}": count ${rounds[0].count}; after the ${DEBOUNCE_MS} ms pause: count set ${figure('toCount')} ms, `
      + `on screen ${figure('toCountShown')} ms, active match in view ${figure('toMark')} ms, every match marked ${figure('toAll')} ms; `
      + `page held still at most ${figure('stall')} ms meanwhile; Enter → next match in view ${figure('toNext')} ms; `
      + `reading the text of every node takes ${figure('readText')} ms (median of ${ROUNDS})`);
  }
} finally {
  await app?.quit();
  await profile.remove();
  await docs.remove();
  await display.stop();
}
