// The keyboard map of the window: which key press runs which command, and which browser
// default (reload, print, save page, zoom, history) the page cancels.

export type ShortcutAction =
  | 'open-file'
  | 'open-folder'
  | 'find'
  | 'search-workspace'
  | 'print'
  | 'escape'
  | 'save'
  | 'reload'
  | 'back'
  | 'forward'
  | 'zoom-in'
  | 'zoom-out'
  | 'zoom-reset';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface Shortcut {
  action: ShortcutAction;
  /** Whether the browser's own action for the key is cancelled. */
  cancelDefault: boolean;
}

/** The shortcut a key press means, or null. Letters ignore case; zoom keys use the character. */
export function shortcutFor(press: KeyPress): Shortcut | null {
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  const cancelled = (action: ShortcutAction): Shortcut => ({ action, cancelDefault: true });
  if (press.ctrlKey && !press.altKey) {
    switch (key) {
      case 'o':
        return cancelled(press.shiftKey ? 'open-folder' : 'open-file');
      case 'f':
        return cancelled(press.shiftKey ? 'search-workspace' : 'find');
      case 'p':
        return cancelled('print');
      case 's':
        return cancelled('save');
      case 'r':
        return cancelled('reload');
      case '+':
      case '=':
        return cancelled('zoom-in');
      case '-':
        return cancelled('zoom-out');
      case '0':
        return cancelled('zoom-reset');
    }
  }
  if (key === 'F5') return cancelled('reload');
  if (press.altKey && !press.ctrlKey && key === 'ArrowLeft') return cancelled('back');
  if (press.altKey && !press.ctrlKey && key === 'ArrowRight') return cancelled('forward');
  if (key === 'Escape') return { action: 'escape', cancelDefault: false };
  return null;
}
