#!/usr/bin/env node
// Opening a large document in the real program: from the click on it in the tree to the
// loading indicator, to its first screen painted, and to the whole document shown (the
// indicator gone), with the longest time the page did not paint a frame meanwhile (what a key
// press or a click could have waited). The bare engine (MiniBrowser, driven through the same
// WebDriver) showing the very HTML the program converts the document to, with the program's
// own style sheet, is measured in alternating rounds as the floor for the whole document.
//
//   node bench/reading/run.mjs [rounds] [megabytes]   (needs tests/e2e's npm packages, web/dist
//                                                      and a built program; VELINOR_BINARY
//                                                      picks another build)
import { bareEnginePage, expectShown, largeDocument, shownTextLength } from '../lib/documents.mjs';
import {
  launch, makeFolder, makeProfile, sleep, startDisplay, waitInPage,
} from '../../tests/e2e/lib/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const BYTES = Math.round(Number(process.argv[3] ?? 5) * 1024 * 1024);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const LIMIT_MS = 600_000;

const median = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => (value === null ? 'n/a' : `${Math.round(value)} ms`);

// In the page: watch frames from the click on, and the moments the load goes through.
const OPEN_IN_PROGRAM = `
  const start = performance.now();
  const marks = { indicator: null, firstScreen: null, whole: null, longestGap: 0, gapsOver100: 0 };
  let last = start;
  let watching = true;
  const frame = () => {
    const now = performance.now();
    marks.longestGap = Math.max(marks.longestGap, now - last);
    if (now - last > 100) marks.gapsOver100++;
    last = now;
    if (watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const scroll = document.getElementById('reader-scroll');
  const loading = document.getElementById('loading');
  const painted = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start))));
  const seen = new MutationObserver(() => {
    if (marks.indicator === null && !loading.hidden) painted().then((t) => { marks.indicator = t; });
    if (marks.firstScreen === null && document.querySelector('#document h1')?.textContent === 'Documento grande') {
      marks.firstScreen = 0;
      painted().then((t) => { marks.firstScreen = t; });
    }
  });
  seen.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden', 'aria-busy'] });
  document.querySelector('#file-tree button.file-entry[data-path="grande.md"]').click();
  while (!(marks.firstScreen && !scroll.hasAttribute('aria-busy'))) await new Promise((r) => setTimeout(r, 20));
  marks.whole = await painted();
  marks.shown = document.getElementById('document').textContent.length;
  seen.disconnect();
  watching = false;
  return marks;
`;

async function programRound(display, folder) {
  const profile = await makeProfile();
  const app = await launch({ display, profile, args: [folder] });
  try {
    await waitInPage(app.driver, `document.querySelector('#document h1')?.textContent === 'Leia-me'`);
    await app.driver.manage().setTimeouts({ script: LIMIT_MS });
    await sleep(1000);
    const body = `const done = arguments[arguments.length - 1]; (async () => { ${OPEN_IN_PROGRAM} })().then(done, (e) => done({ error: String(e) }));`;
    return await app.driver.executeAsyncScript(body);
  } finally {
    await app.quit();
    await profile.remove();
  }
}

/**
 * MiniBrowser, driven by the same WebDriver: navigation start to the load event's frame. It
 * composites in software, as the program does (which sets the engine's hardware acceleration
 * to "never"; MiniBrowser has no option for it, the engine's variable does the same).
 */
async function bareRound(display, page) {
  const profile = await makeProfile();
  profile.env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
  const browser = await launch({ display, profile, browser: { name: 'MiniBrowser', binary: MINIBROWSER } });
  try {
    await browser.driver.manage().setTimeouts({ pageLoad: LIMIT_MS, script: LIMIT_MS });
    await browser.driver.get(`file://${page}`);
    return await browser.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        done({ whole: performance.now(), loadEvent: nav ? nav.loadEventEnd : null,
          shown: document.querySelector('article').textContent.length });
      }));`);
  } finally {
    await browser.quit();
    await profile.remove();
  }
}

const text = await largeDocument(BYTES);
const expectedText = await shownTextLength(text);
const docs = await makeFolder({ 'README.md': '# Leia-me\n\nUma pasta com um documento grande.\n', 'grande.md': text });
const page = await bareEnginePage(text, docs.root);
const display = await startDisplay();
try {
  console.log(`Opening a ${(Buffer.byteLength(text) / 1048576).toFixed(1)} MiB document (${expectedText} characters of text), ${ROUNDS} rounds\n`);
  const program = [];
  const bare = [];
  for (let i = 0; i < ROUNDS; i++) {
    const run = await programRound(display.display, docs.root);
    if (run.error) throw new Error(`program round ${i + 1}: ${run.error}`);
    expectShown(run.shown, expectedText, `program round ${i + 1}`);
    program.push(run);
    console.log(`program round ${i + 1}: indicator ${ms(run.indicator)}, first screen ${ms(run.firstScreen)}, `
      + `whole ${ms(run.whole)}, longest frame gap ${ms(run.longestGap)} (${run.gapsOver100} gaps over 100 ms)`);
    const floor = await bareRound(display.display, page);
    expectShown(floor.shown, expectedText, `bare engine round ${i + 1}`);
    bare.push(floor);
    console.log(`bare engine round ${i + 1}: whole ${ms(floor.whole)} (load event ${ms(floor.loadEvent)})`);
  }
  const whole = median(program.map((r) => r.whole));
  const floor = median(bare.map((r) => r.whole));
  console.log('\nmedians');
  console.log(`  loading indicator painted:      ${ms(median(program.map((r) => r.indicator)))}`);
  console.log(`  first screen painted:           ${ms(median(program.map((r) => r.firstScreen)))}`);
  console.log(`  whole document shown:           ${ms(whole)}`);
  console.log(`  longest frame gap while loading: ${ms(median(program.map((r) => r.longestGap)))}`);
  console.log(`  bare engine, same HTML:         ${ms(floor)} (program/bare ${(whole / floor).toFixed(2)})`);
} finally {
  await display.stop();
  await docs.remove();
}
