// HTML comparison that ignores what rendering ignores: whitespace between and inside tags
// (outside code) and how each side spelled its entities.
import { JSDOM } from 'jsdom';

const { document } = new JSDOM('').window;

export function parseFragment(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

/**
 * Serialises `html` with whitespace runs collapsed, and with code blocks reduced to what a
 * default renderer gives: no "hljs" class, no highlighting spans, no final line feed.
 */
export function normaliseHtml(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  for (const code of template.content.querySelectorAll('pre > code')) {
    const classes = (code.getAttribute('class') ?? '').split(/\s+/).filter((c) => c !== '' && c !== 'hljs');
    if (classes.length > 0) code.setAttribute('class', classes.join(' '));
    else code.removeAttribute('class');
    code.textContent = (code.textContent ?? '').replace(/\n$/, '');
  }
  return template.innerHTML.replace(/\s+/g, ' ').replace(/\s*(<[^>]+>)\s*/g, '$1').trim();
}
