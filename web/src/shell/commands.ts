// The page's commands, one row each: its name, the keys and the buttons that run it, whether it
// may run now, and what it does. A key and a button run the same command, and the command asks
// `enabled` itself before it runs; the shell's `changed()` sets every button from the same
// answer, so "may this run now?" is decided in one place.
import type { SkeletonId } from '../skeleton/skeleton';
import type { ReaderApp } from './reader-app';
import { NOT_WRITABLE } from './status';
import { SELECTION_BUSY } from './workspace-opening';

export interface PageCommand {
  readonly name: string;
  /** Chords such as "Ctrl+Shift+O", "Alt+ArrowLeft" or "F5" (see shortcutFor). */
  readonly keys: readonly string[];
  /** The controls that run it; their state follows `enabled`. */
  readonly buttons: readonly SkeletonId[];
  /** The browser's own action for its keys is left alone (it is cancelled otherwise). */
  readonly keepsDefault?: boolean;
  /** Whether it may run now; a command without it always may. */
  enabled?(app: ReaderApp): boolean;
  /** Its buttons show as busy (aria-busy) while this holds. */
  busy?(app: ReaderApp): boolean;
  /** Why it may not run now, when the user should know: its controls' tooltip says it meanwhile. */
  why?(app: ReaderApp): string | null;
  /** Said when it is asked to run and may not; otherwise a refused command does nothing. */
  refused?(app: ReaderApp): void;
  /** `from` is the control that ran it, when a control did. */
  run(app: ReaderApp, from?: HTMLElement): unknown;
}

const selecting = {
  enabled: (app: ReaderApp) => !app.selecting,
  busy: (app: ReaderApp) => app.selecting,
  refused: (app: ReaderApp) => app.notify(SELECTION_BUSY),
};

/** A document is on screen and may be worked on (not while a folder is being activated). */
const onDocument = (app: ReaderApp) => app.current !== null && app.activating === null;
const reading = (app: ReaderApp) => onDocument(app) && !app.editing;

export const PAGE_COMMANDS: readonly PageCommand[] = [
  { name: 'open-file', keys: ['Ctrl+O'], buttons: ['open-file', 'welcome-file'], ...selecting, run: (app) => app.choose('file') },
  { name: 'open-folder', keys: ['Ctrl+Shift+O'], buttons: ['open-folder', 'welcome-folder'], ...selecting, run: (app) => app.choose('folder') },
  {
    name: 'find',
    keys: ['Ctrl+F'],
    buttons: ['find'],
    enabled: (app) => onDocument(app) && app.components.find !== undefined,
    run: (app) => app.components.find?.open(),
  },
  {
    name: 'search-workspace',
    keys: ['Ctrl+Shift+F'],
    buttons: [],
    enabled: (app) => app.components.search !== undefined && app.workspace !== null,
    run: (app) => {
      // The sidebar comes back if hidden and its search field takes the focus.
      if (app.ui.sidebar.hidden) app.runCommand('toggle-sidebar');
      app.components.search?.focus();
    },
  },
  {
    name: 'print',
    keys: ['Ctrl+P'],
    buttons: ['print-document'],
    enabled: (app) => onDocument(app) && !app.printing && !app.selecting && !app.transitioning && app.components.printer !== undefined,
    run: (app) => app.components.printer?.printCurrent(),
  },
  {
    name: 'escape',
    keys: ['Escape'],
    buttons: [],
    keepsDefault: true,
    run: (app) => {
      app.components.find?.close();
      app.hideToast();
    },
  },
  { name: 'save', keys: ['Ctrl+S'], buttons: [], enabled: (app) => app.editing, run: (app) => app.saveDocument() },
  {
    name: 'reload',
    keys: ['F5', 'Ctrl+R'],
    buttons: ['reload'],
    enabled: (app) => app.workspace !== null && app.activating === null,
    run: (app) => app.reload(),
  },
  {
    name: 'back',
    keys: ['Alt+ArrowLeft'],
    buttons: ['back'],
    enabled: (app) => app.history.canBack && app.activating === null,
    run: (app) => app.moveHistory(-1),
  },
  {
    name: 'forward',
    keys: ['Alt+ArrowRight'],
    buttons: ['forward'],
    enabled: (app) => app.history.canForward && app.activating === null,
    run: (app) => app.moveHistory(1),
  },
  // The same block stays at the top of the view as the text grows or shrinks.
  { name: 'zoom-in', keys: ['Ctrl++', 'Ctrl+='], buttons: ['zoom-in'], run: (app) => app.keepingPlace(() => app.components.preferences?.zoomBy(10)) },
  { name: 'zoom-out', keys: ['Ctrl+-'], buttons: ['zoom-out'], run: (app) => app.keepingPlace(() => app.components.preferences?.zoomBy(-10)) },
  { name: 'zoom-reset', keys: ['Ctrl+0'], buttons: ['zoom-reset'], run: (app) => app.keepingPlace(() => app.components.preferences?.resetZoom()) },
  {
    name: 'edit',
    keys: [],
    buttons: ['edit-document'],
    enabled: (app) => reading(app) && app.current!.writable && !app.transitioning && app.components.editor !== undefined,
    why: (app) => (app.current !== null && !app.current.writable ? NOT_WRITABLE : null),
    run: (app) => app.beginEditing(),
  },
  { name: 'toggle-source', keys: [], buttons: ['toggle-source'], enabled: reading, run: (app) => app.toggleSource() },
  { name: 'toggle-outline', keys: [], buttons: ['toggle-outline'], enabled: reading, run: (app) => app.toggleOutline(app.ui.outline.hidden) },
  { name: 'close-outline', keys: [], buttons: ['outline-close'], run: (app) => app.toggleOutline(false) },
  {
    name: 'about',
    keys: [],
    buttons: ['about-welcome', 'about-footer'],
    run: (app, from) => {
      if (from !== undefined) app.components.about?.open(from);
    },
  },
  {
    name: 'to-top',
    keys: [],
    buttons: ['brand'],
    run: (app) => {
      app.ui['reader-scroll'].scrollTop = 0;
    },
  },
  {
    name: 'toggle-sidebar',
    keys: [],
    buttons: ['toggle-sidebar'],
    run: (app) => {
      const ui = app.ui;
      const shown = ui.sidebar.hidden;
      ui.sidebar.hidden = !shown;
      ui.layout.classList.toggle('sidebar-hidden', !shown);
      ui['toggle-sidebar'].setAttribute('aria-expanded', String(shown));
    },
  },
  { name: 'theme', keys: [], buttons: ['theme'], run: (app) => app.components.preferences?.setTheme(app.ui.theme.value) },
  { name: 'close-toast', keys: [], buttons: ['toast-close'], run: (app) => app.hideToast() },
];

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface Shortcut {
  action: string;
  /** Whether the browser's own action for the key is cancelled. */
  cancelDefault: boolean;
}

interface Chord {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
}

function parseChord(text: string): Chord {
  const parts = text.split('+');
  // "Ctrl++" names the key "+".
  const key = parts.at(-1) === '' ? '+' : parts.at(-1)!;
  const modifiers = parts.slice(0, parts.at(-1) === '' ? -2 : -1);
  return { key: key.length === 1 ? key.toLowerCase() : key, ctrl: modifiers.includes('Ctrl'), alt: modifiers.includes('Alt'), shift: modifiers.includes('Shift') };
}

/**
 * How well `press` plays `chord`, or null when it does not. Letters ignore case and the zoom
 * keys compare the character produced, so Shift counts only where a chord names it (Ctrl+O
 * and Ctrl+Shift+O); Ctrl and Alt must be exactly as named, except for a chord naming
 * neither (F5, Escape), which any modifiers play.
 */
function playedAs(press: KeyPress, chord: Chord): number | null {
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (key !== chord.key) return null;
  if (!chord.ctrl && !chord.alt) return 0;
  if (press.ctrlKey !== chord.ctrl || press.altKey !== chord.alt) return null;
  if (chord.shift && !press.shiftKey) return null;
  return chord.shift ? 2 : 1;
}

const CHORDS = PAGE_COMMANDS.flatMap((command) => command.keys.map((keys) => ({ command, chord: parseChord(keys) })));

/** The command a key press runs, or null: the chord it plays best. */
export function shortcutFor(press: KeyPress): Shortcut | null {
  let best: { command: PageCommand; score: number } | null = null;
  for (const { command, chord } of CHORDS) {
    const score = playedAs(press, chord);
    if (score !== null && (best === null || score > best.score)) best = { command, score };
  }
  return best === null ? null : { action: best.command.name, cancelDefault: best.command.keepsDefault !== true };
}
