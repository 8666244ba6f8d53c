// Documents the whole-program benchmarks generate from the corpus.
import { open } from 'node:fs/promises';
import path from 'node:path';
import { corpusDir } from '../../tests/e2e/lib/harness.mjs';

/** The first `bytes` of `file`, cut at its last line end. */
export async function head(file, bytes) {
  const handle = await open(file);
  const { buffer, bytesRead } = await handle.read(Buffer.alloc(bytes), 0, bytes, 0);
  await handle.close();
  const text = buffer.subarray(0, bytesRead).toString('utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1);
}

/** About `bytes` of real manuals and change logs, cut at line ends, under one title. */
export async function largeDocument(bytes) {
  let text = '# Documento grande\n\n';
  for (const name of ['rclone-MANUAL.md', 'traefik-CHANGELOG.md', 'rclone-MANUAL.md', 'traefik-CHANGELOG.md']) {
    const left = bytes - Buffer.byteLength(text);
    if (left <= 0) break;
    text += `${await head(path.join(corpusDir, 'large-markdown', name), left)}\n`;
  }
  return text;
}
