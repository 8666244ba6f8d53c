// sanitizeDocument: the single gate between converted HTML and the page. Sanitises with a
// small fixed allow-list, then prepares the fragment for display: scrolling table wrappers,
// heading anchors and the outline, read-only task boxes, and images held back for the caller.
import DOMPurify from 'dompurify';
import GithubSlugger from 'github-slugger';

import { createElementBeside } from './dom';

export const ALLOWED_TAGS = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'a', 'img', 'strong', 'b', 'em', 'i',
  'del', 's', 'blockquote', 'ul', 'ol', 'li', 'pre', 'code', 'table', 'thead', 'tbody', 'tr',
  'th', 'td', 'details', 'summary', 'kbd', 'sup', 'sub', 'div', 'span', 'input',
];

export const ALLOWED_ATTR = [
  'href', 'src', 'alt', 'title', 'class', 'id', 'colspan', 'rowspan', 'align', 'start', 'type',
  'checked', 'disabled', 'open',
];

/** Heading elements get this prefix before their slug. */
export const HEADING_ID_PREFIX = 'doc-heading-';

export interface OutlineEntry {
  /** The slug, without HEADING_ID_PREFIX. */
  id: string;
  text: string;
  level: number;
}

export interface PendingImage {
  /** The img element inside the fragment, already without its src. */
  element: HTMLImageElement;
  /** The src value as written; empty when there was none. */
  source: string;
}

export interface PreparedDocument {
  /** Detached: the caller inserts it. */
  fragment: DocumentFragment;
  headings: OutlineEntry[];
  images: PendingImage[];
}

/** Sanitises and prepares converted HTML. Never fails; keeps no state between calls. */
export function sanitizeDocument(html: string): PreparedDocument {
  return new DocumentSanitizer().sanitize(html);
}

/**
 * Sanitises a document that arrives in consecutive parts: each part is prepared as
 * sanitizeDocument would, and heading slugs go on numbering from the parts before it.
 */
export class DocumentSanitizer {
  private readonly slugger = new GithubSlugger();

  sanitize(html: string): PreparedDocument {
    const fragment = DOMPurify.sanitize(html, {
      RETURN_DOM_FRAGMENT: true,
      SANITIZE_NAMED_PROPS: true,
      ALLOW_DATA_ATTR: false,
      ALLOWED_TAGS,
      ALLOWED_ATTR,
    });
    wrapTables(fragment);
    joinLongTexts(fragment);
    const headings = anchorHeadings(fragment, this.slugger);
    prepareInputs(fragment);
    const images = holdBackImages(fragment);
    return { fragment, headings, images };
  }
}

function wrapTables(fragment: DocumentFragment): void {
  for (const table of fragment.querySelectorAll('table')) {
    const wrapper = createElementBeside(table, 'div');
    wrapper.className = 'table-scroll';
    table.before(wrapper);
    wrapper.append(table);
  }
}

/**
 * The HTML parser cuts a long text into nodes of 64 KiB; a block shown as its text (see
 * render/progressive.ts) is laid out wrapped, which over several nodes takes the engine 15 times
 * as long (1 MB: 12 s instead of 0.8 s).
 */
function joinLongTexts(fragment: DocumentFragment): void {
  for (const text of fragment.querySelectorAll('pre.block-as-text-source')) text.normalize();
}

/**
 * Gives every heading under `root` its anchor id (after `idPrefix`), in document order; the
 * outline entries.
 */
export function anchorHeadings(root: ParentNode, slugger = new GithubSlugger(), idPrefix = ''): OutlineEntry[] {
  return [...root.querySelectorAll<HTMLHeadingElement>('h1, h2, h3, h4, h5, h6')].map(
    (heading) => {
      const text = heading.textContent ?? '';
      const id = slugger.slug(text);
      // Only an id that changes is written: numbering a preview again touches what an edit moved.
      const anchor = idPrefix + HEADING_ID_PREFIX + id;
      if (heading.id !== anchor) heading.id = anchor;
      return { id, text, level: Number(heading.tagName.slice(1)) };
    },
  );
}

// Task-list boxes stay as read-only state; any other form field has no place in a document.
function prepareInputs(fragment: DocumentFragment): void {
  for (const input of fragment.querySelectorAll('input')) {
    if (input.type !== 'checkbox') {
      input.remove();
      continue;
    }
    input.disabled = true;
    input.setAttribute('aria-label', input.checked ? 'Concluído' : 'Pendente');
  }
}

// The page never fetches an address from a document by itself: the caller resolves each
// source inside the workspace and loads it under its own rules.
function holdBackImages(fragment: DocumentFragment): PendingImage[] {
  return [...fragment.querySelectorAll('img')].map((element) => {
    const source = element.getAttribute('src') ?? '';
    element.removeAttribute('src');
    element.setAttribute('loading', 'lazy');
    element.setAttribute('decoding', 'async');
    return { element, source };
  });
}
