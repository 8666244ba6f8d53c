// Documents the whole-program benchmarks generate from the corpus, and the checks that a
// benchmark measured the whole of what it generated.
import { open, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { corpusDir, repoRoot } from '../../tests/e2e/lib/harness.mjs';

const PIECES = ['rclone-MANUAL.md', 'traefik-CHANGELOG.md'];

/** The first `bytes` of `file`, cut at its last line end. */
export async function head(file, bytes) {
  const handle = await open(file);
  const { buffer, bytesRead } = await handle.read(Buffer.alloc(bytes), 0, bytes, 0);
  await handle.close();
  const text = buffer.subarray(0, bytesRead).toString('utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1);
}

/**
 * About `bytes` of real manuals and change logs under one title, cut at line ends: the two
 * corpus documents in turn, as often as the size asks. Fails unless the text is within 1 % (or
 * one line) of the size asked for, so that no benchmark measures a smaller document than it says.
 */
export async function largeDocument(bytes) {
  let text = '# Documento grande\n\n';
  for (let piece = 0; Buffer.byteLength(text) < bytes; piece++) {
    const left = bytes - Buffer.byteLength(text);
    const added = await head(path.join(corpusDir, 'large-markdown', PIECES[piece % PIECES.length]), left);
    if (added === '') break;
    text += `${added}\n`;
  }
  expectSize(text, bytes, 'generated document');
  return text;
}

/** Fails loudly when `text` is not about `bytes` long (1 % or 4 KiB, whichever is larger). */
export function expectSize(text, bytes, what) {
  const size = Buffer.byteLength(text);
  if (Math.abs(size - bytes) > Math.max(bytes / 100, 4096)) {
    throw new Error(`${what}: ${size} bytes instead of about ${bytes}`);
  }
}

/**
 * Fails loudly unless the page shows at least `share` of `expected` characters of text: a
 * benchmark that measured a partly shown document would report figures for less than it says.
 */
export function expectShown(shown, expected, what, share = 0.9) {
  if (!(shown >= expected * share)) {
    throw new Error(`${what}: ${shown} characters shown of about ${expected} expected; the measurement covered only part of it`);
  }
}

let converter = null;

/**
 * Bundles the page's own Markdown conversion for Node with the page's esbuild, into `folder`;
 * returns the bundle's path.
 */
export async function bundlePageConverter(folder) {
  const { createRequire } = await import('node:module');
  const web = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../web');
  const esbuild = createRequire(path.join(web, 'package.json'))('esbuild');
  const bundle = path.join(folder, 'convert.mjs');
  await esbuild.build({
    entryPoints: [path.join(web, 'src/render/convert.ts')], bundle: true, format: 'esm', platform: 'node',
    outfile: bundle, logLevel: 'warning', absWorkingDir: web,
    // The front matter's YAML library is CommonJS and requires Node's modules at run time,
    // which an ES module bundle can do only through a require of its own.
    banner: { js: "import { createRequire as velinorRequire } from 'node:module'; const require = velinorRequire(import.meta.url);" },
  });
  return bundle;
}

/** The page's own Markdown conversion, bundled for Node (once). */
export async function pageConverter() {
  if (converter !== null) return converter;
  const { mkdtemp } = await import('node:fs/promises');
  const os = await import('node:os');
  const { pathToFileURL } = await import('node:url');
  const bundle = await bundlePageConverter(await mkdtemp(path.join(os.tmpdir(), 'velinor-bench-convert-')));
  converter = await import(pathToFileURL(bundle).href);
  return converter;
}

/** About how many characters of text the page shows for `markdown` (its HTML without tags). */
export async function shownTextLength(markdown) {
  const { parseMarkdown } = await pageConverter();
  return parseMarkdown(markdown)
    .replace(/<[^>]*>/g, '')
    .replace(/&(?:amp|lt|gt|quot|#39);/g, '.')
    .length;
}

/**
 * The bare engine's page for `text`: the program's own conversion (in Node) with the page's
 * style sheet, written to `folder/bare.html`; `head` goes before the style (a script, say).
 */
export async function bareEnginePage(text, folder, head = '') {
  const { parseMarkdown } = await pageConverter();
  const assets = path.join(repoRoot, 'web/dist/assets');
  const css = (await readdir(assets)).find((name) => name.endsWith('.css'));
  const style = await readFile(path.join(assets, css), 'utf8');
  const page = path.join(folder, 'bare.html');
  await writeFile(page, `<!doctype html><meta charset="utf-8">${head}<style>${style}</style>`
    + `<article class="markdown-body">${parseMarkdown(text)}</article>`);
  return page;
}
