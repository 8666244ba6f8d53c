// HTML escaping without the conversion libraries, so the page's own code can use it too.

/**
 * Replaces & < > " ' by their entities; every other character is kept. The ampersands go
 * first, so the entities written later are not escaped again: the result is that of a single
 * pass. Plain-text replacements, because JavaScriptCore runs a replacement function ten times
 * slower, and code blocks without a known language are escaped whole.
 */
export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}
