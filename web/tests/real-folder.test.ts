// @vitest-environment jsdom
// A real documentation folder through the whole pipeline: every address a document writes is
// classified or refused with a user's message, and every image and Markdown link that names a
// file finds it on disk.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { describe, expect, it } from 'vitest';
import { LINK_INVALID_PATH, LINK_OUTSIDE_ROOT, resolveLink, type LinkTarget } from '../src/links';
import { parseMarkdown } from '../src/render/convert';
import { sanitizeDocument } from '../src/sanitize';
import { corpusPath } from './support/corpus';

function markdownFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return markdownFiles(path);
    return entry.name.endsWith('.md') ? [path] : [];
  });
}

describe('the Rust book folder', () => {
  it('classifies every link and finds every image and Markdown link on disk', () => {
    const root = corpusPath('docs-rust-book', 'src');
    const files = markdownFiles(root);
    expect(files.length).toBeGreaterThan(100);
    const problems: string[] = [];
    const counts = { images: 0, external: 0, anchor: 0, local: 0, markdown: 0, outside: 0, invalid: 0 };
    const exists = (target: LinkTarget & { kind: 'local' }) => existsSync(join(root, ...target.path.split('/')));

    for (const file of files) {
      const documentPath = relative(root, file).split(sep).join('/');
      const { fragment, images } = sanitizeDocument(parseMarkdown(readFileSync(file, 'utf8')));
      for (const { source } of images) {
        counts.images += 1;
        const target = resolveLink(source, documentPath);
        if (target.kind !== 'local' || !exists(target)) problems.push(`${documentPath}: image ${source}`);
      }
      for (const link of fragment.querySelectorAll('a[href]')) {
        const href = link.getAttribute('href')!;
        let target: LinkTarget;
        try {
          target = resolveLink(href, documentPath);
        } catch (error) {
          // The book links the standard library's pages above its own folder, and one link is
          // written with its brackets inside the address: refused with the user's messages.
          const message = (error as Error).message;
          if (message === LINK_OUTSIDE_ROOT) counts.outside += 1;
          else if (message === LINK_INVALID_PATH) counts.invalid += 1;
          else problems.push(`${documentPath}: ${href} → ${message}`);
          continue;
        }
        counts[target.kind] += 1;
        if (target.kind === 'local' && target.path.endsWith('.md')) {
          counts.markdown += 1;
          if (!exists(target)) problems.push(`${documentPath}: missing ${target.path}`);
        }
      }
    }
    expect(problems).toEqual([]);
    expect(counts.images).toBe(28);
    expect(counts.markdown).toBeGreaterThan(100);
    expect(counts.external).toBeGreaterThan(50);
    expect(counts.anchor).toBeGreaterThan(5);
    expect(counts.outside).toBeGreaterThan(20);
    expect(counts.invalid).toBe(1);
  });
});
