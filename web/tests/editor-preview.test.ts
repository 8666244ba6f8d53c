// @vitest-environment jsdom
// The editor's preview over the draft conversion: after an edit, only the parts it touched get
// new blocks, and the preview says exactly what the whole draft converted says.
import { describe, expect, it } from 'vitest';
import { EditorPreview, PREVIEW_PART_CLASS, type PreviewRenderer } from '../src/editor/editor-preview';
import type { DraftPartListener } from '../src/render/draft-client';
import { parseMarkdown } from '../src/render/convert';
import { DraftConversion, DraftPartKeys } from '../src/render/draft-conversion';
import { sanitizeDocument } from '../src/sanitize';

/** The draft worker's conversion and part keys, run in the test's own thread. */
class InProcessDraft implements PreviewRenderer {
  private readonly conversion = new DraftConversion({ first: 1, size: 1 });
  private readonly keys = new DraftPartKeys();
  /** How many parts came with their HTML. */
  sent = 0;
  render(content: string): Promise<string> {
    return Promise.resolve(parseMarkdown(content));
  }
  renderDraft(content: string, shown: readonly number[], onPart: DraftPartListener): Promise<void> {
    const onPage = this.keys.shown(shown);
    return this.conversion.convert(content, ({ index, html, from }) => {
      const same = onPage(html);
      if (same !== undefined) return onPart(index, null, from, same);
      this.sent++;
      onPart(index, html, from, this.keys.add(html));
    });
  }
  cancel(): void {}
}

function setUp() {
  const scroll = document.createElement('div');
  const article = document.createElement('article');
  const status = document.createElement('p');
  scroll.append(article);
  document.body.replaceChildren(scroll, status);
  const renderer = new InProcessDraft();
  const preview = new EditorPreview({
    article,
    status,
    renderer,
    bridge: { readImage: () => Promise.reject(new Error('sem imagens')) },
    isShown: () => true,
  });
  const show = async (text: string): Promise<void> => {
    preview.open('README.md', 1, () => text);
    for (let i = 0; i < 400 && article.hasAttribute('aria-busy'); i++) await new Promise((resolve) => setTimeout(resolve, 5));
    expect(article.hasAttribute('aria-busy')).toBe(false);
  };
  return { article, show, renderer, blocks: () => [...article.querySelectorAll<HTMLElement>(`.${PREVIEW_PART_CLASS}`)] };
}

/** What the preview shows: its text by block, and its heading ids. */
function shown(root: ParentNode): { text: string[]; ids: string[] } {
  const blocks = [...root.querySelectorAll(`.${PREVIEW_PART_CLASS} > *`)];
  return {
    text: blocks.map((block) => block.textContent ?? ''),
    ids: [...root.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((heading) => heading.id),
  };
}

/** What the whole draft converted and sanitised at once shows. */
function whole(text: string): { text: string[]; ids: string[] } {
  const fragment = sanitizeDocument(parseMarkdown(text)).fragment;
  return {
    text: [...fragment.children].map((block) => block.textContent ?? ''),
    ids: [...fragment.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((heading) => `editor-preview-${heading.id}`),
  };
}

const DRAFT = '# A\n\nUm.\n\n# A\n\nDois.\n\n# B\n\nTrês.\n\n# A\n\nQuatro.\n';

describe('the preview after an edit', () => {
  it.each([
    ['typing inside a paragraph', DRAFT.replace('Dois.', 'Dois e mais.'), 1],
    ['a new part in the middle', DRAFT.replace('Dois.', 'Dois.\n\nNovo.'), 1],
    ['a repeated heading removed, the others numbered again', DRAFT.replace('# A\n\nUm.\n\n', ''), 0],
    ['a deletion across parts', DRAFT.replace(/Um[\s\S]*Três/, 'Um e Três'), 1],
    ['a fence opened, swallowing the rest', DRAFT.replace('# B', '```\n# B'), 1],
    ['the last part moved to the top', `Quatro.\n\n${DRAFT.replace('Quatro.\n', '')}`, 7],
  ])('%s: shows what the whole draft shows, with new blocks only where it changed', async (_name, edited, added) => {
    const { article, show, blocks, renderer } = setUp();
    await show(DRAFT);
    expect(shown(article)).toEqual(whole(DRAFT));
    const before = new Set(blocks());
    const sentBefore = renderer.sent;
    await show(edited);
    expect(shown(article)).toEqual(whole(edited));
    expect(blocks().filter((block) => !before.has(block))).toHaveLength(added);
    // Parts already shown are named, not sent again.
    expect(renderer.sent - sentBefore).toBeLessThanOrEqual(added);
  });
});
