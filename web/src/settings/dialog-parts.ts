// Small pieces both settings dialogs share: building their elements, the text of a failure,
// and keeping Tab inside the dialog.

type Child = Node | string;

/** Creates a `tag` element in `doc` with attributes and children. */
export function element<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  attributes: Record<string, string> = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

/** The dialog's heading row: its title and the close button, which takes the first focus. */
export function dialogHeading(doc: Document, titleId: string, title: string, closeId: string, closeLabel: string) {
  const close = element(doc, 'button', {
    id: closeId,
    type: 'button',
    class: 'icon-button',
    'aria-label': closeLabel,
    autofocus: '',
  }, '×');
  const heading = element(doc, 'header', { class: 'settings-heading' }, element(doc, 'h2', { id: titleId }, title), close);
  return { heading, close };
}

/** The text of a rejection: an error's message, a text as it is, anything else as text. */
export function failureText(reason: unknown, fallback?: string): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  if (typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return fallback ?? String(reason);
}

/**
 * Tab on the last of `controls()` goes to the first, Shift+Tab on the first to the last, so
 * the keyboard never leaves the open dialog.
 */
export function cycleFocus(dialog: HTMLDialogElement, controls: () => HTMLElement[]): void {
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const cycle = controls();
    if (cycle.length === 0) return;
    const first = cycle[0]!;
    const last = cycle[cycle.length - 1]!;
    const active = dialog.ownerDocument.activeElement;
    if (event.shiftKey && active === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  });
}
