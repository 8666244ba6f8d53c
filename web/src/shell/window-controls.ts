// The window's controls and keys, wired to the page's commands, and the buttons' state kept
// from the commands' own answers. Every handler runs through the shell's `run`, so that an
// unexpected failure is reported in the toast instead of being lost.
import { PAGE_COMMANDS, shortcutFor, type PageCommand } from './commands';
import type { ReaderApp } from './reader-app';

const BY_NAME = new Map(PAGE_COMMANDS.map((command) => [command.name, command]));

/** Runs the command `name` when it may run now; `from` is the control that asked. */
export function runCommand(app: ReaderApp, name: string, from?: HTMLElement): unknown {
  const command = BY_NAME.get(name);
  if (command === undefined) throw new Error(`no command ${name}`);
  if (command.enabled !== undefined && !command.enabled(app)) return command.refused?.(app);
  return command.run(app, from);
}

/** Every control runs its command; key presses run theirs unless a dialog or a question is up. */
export function bindCommands(app: ReaderApp): void {
  for (const command of PAGE_COMMANDS) {
    for (const id of command.buttons) {
      const control = app.ui[id];
      const type = control instanceof HTMLSelectElement ? 'change' : 'click';
      control.addEventListener(type, (event) => {
        // The brand is a link to the top of the page, not a navigation.
        event.preventDefault();
        app.run(() => runCommand(app, command.name, control));
      });
    }
  }
  app.ui.document.ownerDocument.addEventListener('keydown', (event) => {
    const shortcut = shortcutFor(event);
    if (shortcut === null) return;
    if (shortcut.cancelDefault) event.preventDefault();
    if (app.modalOpen() || (app.components.settings?.isOpen ?? false) || app.transitioning) return;
    app.run(() => runCommand(app, shortcut.action));
  });
  const view = app.ui.document.ownerDocument.defaultView;
  view?.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () =>
    app.run(() => app.components.preferences?.apply()),
  );
}

/** Sets every command's controls from whether it may run now (and whether it is busy). */
export function showCommandStates(app: ReaderApp): void {
  for (const command of PAGE_COMMANDS) showState(app, command);
}

/** Runs on every keystroke in the editor too, so a state already shown is not written again. */
function showState(app: ReaderApp, command: PageCommand): void {
  if (command.enabled === undefined) return;
  const disabled = !command.enabled(app);
  const busy = command.busy === undefined ? null : String(command.busy(app));
  const why = command.why?.(app) ?? null;
  for (const id of command.buttons) {
    const control = app.ui[id] as HTMLButtonElement;
    if (control.disabled !== disabled) control.disabled = disabled;
    if (busy !== null && control.getAttribute('aria-busy') !== busy) control.setAttribute('aria-busy', busy);
    if (command.why !== undefined) showWhy(control, why);
  }
}

/** The control's tooltip says why it is off; its own tooltip (if any) comes back afterwards. */
function showWhy(control: HTMLElement, why: string | null): void {
  const own = control.getAttribute('data-own-title');
  if (why !== null) {
    if (own === null) control.setAttribute('data-own-title', control.title);
    if (control.title !== why) control.title = why;
  } else if (own !== null) {
    if (own === '') control.removeAttribute('title');
    else control.title = own;
    control.removeAttribute('data-own-title');
  }
}
