// Conversion cost on real large documents, against marked with its default renderer on the
// same text in the same run (the ratio is the price of our code renderer and highlighting).
// Run with `npm run bench`.
import { Marked } from 'marked';
import { bench, describe } from 'vitest';
import { parseMarkdown } from '../src/render/convert';
import { readCorpusText } from '../tests/support/corpus';

const baseline = new Marked({ gfm: true, breaks: false });

for (const file of ['rclone-MANUAL.md', 'traefik-CHANGELOG.md']) {
  const text = readCorpusText('large-markdown', file);
  describe(`${file} (${(text.length / 1_048_576).toFixed(1)} Mi code units)`, () => {
    bench('marked, default renderer (baseline)', () => {
      baseline.parse(text, { async: false });
    });
    bench('parseMarkdown', () => {
      parseMarkdown(text);
    });
  });
}
