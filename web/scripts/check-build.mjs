// Checks the built page in dist/: exactly the expected files, an entry document that loads
// them by their content-hashed names without any inline script, and a main script that
// carries neither marked nor highlight.js (only the worker and the in-page module may).
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const HASH = '[A-Za-z0-9_-]{8}';
const expected = {
  entry: /^index\.html$/,
  icon: /^icon\.svg$/,
  style: new RegExp(`^assets/index-${HASH}\\.css$`),
  main: new RegExp(`^assets/index-${HASH}\\.js$`),
  worker: new RegExp(`^assets/render-worker-${HASH}\\.js$`),
  converter: new RegExp(`^assets/convert-${HASH}\\.js$`),
  demo: new RegExp(`^assets/demo-bridge-${HASH}\\.js$`),
};
const optional = new Set();

// Strings that survive minification and belong to one library each.
const LIBRARY_MARKERS = {
  marked: ['markedjs/marked'],
  'highlight.js': ['could not be registered', 'ignoreIllegals'],
};

const failures = [];
const fail = (message) => failures.push(message);

function listFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(dist, path)];
  });
}

const found = {};
for (const file of listFiles(dist)) {
  const role = Object.keys(expected).find((key) => expected[key].test(file));
  if (role === undefined) fail(`unexpected file in the build: ${file}`);
  else if (found[role]) fail(`two files for the ${role}: ${found[role]} and ${file}`);
  else found[role] = file;
}
for (const role of Object.keys(expected)) {
  if (!found[role] && !optional.has(role)) fail(`missing the ${role} (${expected[role]})`);
}

const read = (file) => readFileSync(join(dist, file), 'utf8');
const librariesIn = (text) =>
  Object.keys(LIBRARY_MARKERS).filter((lib) => LIBRARY_MARKERS[lib].some((m) => text.includes(m)));

if (found.entry) {
  const html = read(found.entry);
  for (const match of html.matchAll(/<script\b([^>]*)>/g)) {
    if (!/\bsrc=/.test(match[1])) fail('the entry document has an inline script');
  }
  if (/\son[a-z]+\s*=/i.test(html)) fail('the entry document has an inline event handler');
  for (const role of ['main', 'style']) {
    if (found[role] && !html.includes(`"/${found[role]}"`)) fail(`the entry document does not load ${found[role]}`);
  }
  if (!html.includes('"/icon.svg"')) fail('the entry document does not name /icon.svg');
}
if (found.main) {
  const libs = librariesIn(read(found.main));
  if (libs.length > 0) fail(`the main script contains ${libs.join(' and ')}`);
  if (/\beval\(|new Function\(/.test(read(found.main))) fail('the main script uses eval');
}
for (const role of ['worker', 'converter']) {
  // Proves the markers still identify the libraries, so the main script's check means something.
  if (found[role] && librariesIn(read(found[role])).length !== 2) {
    fail(`the ${role} does not contain both marked and highlight.js`);
  }
}
if (found.demo && librariesIn(read(found.demo)).length > 0) fail('the demo bridge contains a conversion library');

if (failures.length > 0) {
  console.error(`build check failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
console.log(`build check: ${Object.values(found).sort().join(', ')}`);
