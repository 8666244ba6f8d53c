// Ctrl+A in the reading area selects the document's text (or the raw Markdown in the source
// view), not everything the window shows around it.

/** Makes Ctrl+A (Cmd+A) within `area` select only what `shown()` gives. */
export function keepSelectAllToTheDocument(area: HTMLElement, shown: () => HTMLElement): void {
  area.addEventListener('keydown', (event) => {
    if (event.key.toLowerCase() !== 'a' || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
    // A field of the page's own (a task box, say) keeps its own meaning of the key.
    const target = event.target;
    if (target instanceof HTMLElement && target !== area && (target.isContentEditable || target.matches('input, textarea'))) return;
    event.preventDefault();
    area.ownerDocument.getSelection()?.selectAllChildren(shown());
  });
}
