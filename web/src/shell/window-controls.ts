// The window's buttons, the links of the document and the keyboard shortcuts, wired to the
// shell's flows. Every handler runs through the shell's `run`, so that an unexpected failure
// is reported in the toast instead of being lost.
import { shortcutFor, type ShortcutAction } from './keyboard';
import type { ReaderApp } from './reader-app';

export function bindControls(app: ReaderApp): void {
  const ui = app.ui;
  const on = (element: HTMLElement, type: string, flow: (event: Event) => unknown) =>
    element.addEventListener(type, (event) => app.run(() => flow(event)));
  on(ui['open-file'], 'click', () => app.choose('file'));
  on(ui['welcome-file'], 'click', () => app.choose('file'));
  on(ui['open-folder'], 'click', () => app.choose('folder'));
  on(ui['welcome-folder'], 'click', () => app.choose('folder'));
  on(ui['about-welcome'], 'click', () => app.components.about?.open(ui['about-welcome']));
  on(ui['about-footer'], 'click', () => app.components.about?.open(ui['about-footer']));
  on(ui.brand, 'click', (event) => {
    event.preventDefault();
    ui['reader-scroll'].scrollTop = 0;
  });
  on(ui['toggle-sidebar'], 'click', () => {
    const shown = ui.sidebar.hidden;
    ui.sidebar.hidden = !shown;
    ui.layout.classList.toggle('sidebar-hidden', !shown);
    ui['toggle-sidebar'].setAttribute('aria-expanded', String(shown));
  });
  on(ui['toggle-outline'], 'click', () => app.toggleOutline(ui.outline.hidden));
  on(ui['outline-close'], 'click', () => app.toggleOutline(false));
  on(ui.back, 'click', () => app.moveHistory(-1));
  on(ui.forward, 'click', () => app.moveHistory(1));
  on(ui.reload, 'click', () => app.reload());
  on(ui['toggle-source'], 'click', () => app.toggleSource());
  on(ui['edit-document'], 'click', () => app.beginEditing());
  on(ui.find, 'click', () => app.components.find?.open());
  on(ui['print-document'], 'click', () => app.components.printer?.printCurrent());
  on(ui.theme, 'change', () => app.components.preferences?.setTheme(ui.theme.value));
  on(ui['zoom-in'], 'click', () => app.components.preferences?.zoomBy(10));
  on(ui['zoom-out'], 'click', () => app.components.preferences?.zoomBy(-10));
  on(ui['zoom-reset'], 'click', () => app.components.preferences?.resetZoom());
  on(ui['toast-close'], 'click', () => app.hideToast());
  on(ui.document, 'click', (event) => onDocumentClick(app, event as MouseEvent));
  ui.document.addEventListener('auxclick', (event) => {
    if (event.target instanceof Element && event.target.closest('a') !== null) event.preventDefault();
  });
  const view = ui.document.ownerDocument.defaultView;
  view?.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () =>
    app.run(() => app.components.preferences?.apply()),
  );
}

/** Ctrl+Shift+F: the sidebar comes back if hidden and its search field takes the focus. */
function showSearch(app: ReaderApp): void {
  const search = app.components.search;
  if (search === undefined || app.workspace === null) return;
  if (app.ui.sidebar.hidden) app.ui['toggle-sidebar'].click();
  search.focus();
}

export function bindKeyboard(app: ReaderApp): void {
  app.ui.document.ownerDocument.addEventListener('keydown', (event) => {
    const shortcut = shortcutFor(event);
    if (shortcut === null) return;
    if (shortcut.cancelDefault) event.preventDefault();
    if (app.modalOpen() || (app.components.settings?.isOpen ?? false) || app.transitioning) return;
    app.run(() => runShortcut(app, shortcut.action));
  });
}

function runShortcut(app: ReaderApp, action: ShortcutAction): unknown {
  const { find, printer, preferences } = app.components;
  switch (action) {
    case 'open-file':
      return app.choose('file');
    case 'open-folder':
      return app.choose('folder');
    case 'find':
      return app.current !== null ? find?.open() : undefined;
    case 'search-workspace':
      return showSearch(app);
    case 'print':
      return printer?.printCurrent();
    case 'escape':
      find?.close();
      return app.hideToast();
    case 'save':
      return app.editing ? app.saveDocument() : undefined;
    case 'reload':
      return app.reload();
    case 'back':
      return app.moveHistory(-1);
    case 'forward':
      return app.moveHistory(1);
    case 'zoom-in':
      return preferences?.zoomBy(10);
    case 'zoom-out':
      return preferences?.zoomBy(-10);
    case 'zoom-reset':
      return preferences?.resetZoom();
  }
}

function onDocumentClick(app: ReaderApp, event: MouseEvent): void {
  const link = event.target instanceof Element ? event.target.closest('a') : null;
  if (link === null) return;
  event.preventDefault();
  const href = link.getAttribute('href');
  if (href !== null && href !== '' && app.current !== null) app.run(() => app.follow(href));
}
