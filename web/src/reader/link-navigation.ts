// Following links and moving through the history, for the reading view and the editor's
// preview alike: a web page opens in the browser, a place in the document scrolls (in the
// preview while editing, without a history entry), and another document opens through the
// shell's navigation, which settles a draft first.
import type { DocumentPayload, NativeBridge } from '../bridge/types';
import { resolveLink } from '../links';
import type { EditorPanel } from '../panels';
import type { LoadDocument } from './document-sources';
import type { HistoryChange, NavigationHistory } from './history';
import type { ReadingPlace } from './reading-place';

export const ONLY_MARKDOWN = 'Este leitor abre somente documentos .md.';

/** What link following needs of the shell around it (ReaderApp). */
export interface NavigationShell {
  readonly bridge: NativeBridge;
  readonly history: NavigationHistory;
  readonly current: DocumentPayload | null;
  readonly editing: boolean;
  readonly activating: number | null;
  readonly editor: EditorPanel | undefined;
  /** Brings the window up to date with the state (the back and forward buttons among it). */
  changed(): void;
  scrollToAnchor(anchor: string): void;
  /** Keeps where the reader is in the current history entry, before leaving it. */
  rememberPlace(): void;
  restorePlace(place: ReadingPlace): void;
  navigate(path: string, anchor?: string, pushHistory?: HistoryChange, place?: ReadingPlace): Promise<boolean>;
  transition<T>(action: () => Promise<T>): Promise<T | false>;
  readonly loadDocument: LoadDocument;
  notify(x: unknown): void;
}

export class LinkNavigation {
  constructor(private readonly shell: NavigationShell) {}

  /** Follows a link written in the document: a web page, a place in it, or another document. */
  async follow(href: string): Promise<void> {
    const { shell } = this;
    const current = shell.current;
    if (current === null) return;
    try {
      const target = resolveLink(href, current.path);
      if (target.kind === 'external') {
        await shell.bridge.openExternal(target.url);
      } else if (target.kind === 'anchor' || target.path === current.path) {
        if (shell.editing) {
          shell.editor?.scrollToAnchor(target.anchor);
          return;
        }
        shell.rememberPlace();
        shell.scrollToAnchor(target.anchor);
        shell.history.push({ path: current.path, anchor: target.anchor });
        shell.changed();
      } else {
        if (!/\.md$/i.test(target.path)) throw new Error(ONLY_MARKDOWN);
        await shell.navigate(target.path, target.anchor);
      }
    } catch (error) {
      shell.notify(error);
    }
  }

  async moveHistory(step: -1 | 1): Promise<void> {
    const { shell } = this;
    if (shell.activating !== null) return;
    const entry = shell.history.peek(step);
    if (entry === undefined) return;
    const current = shell.current;
    if (current !== null && entry.path === current.path) {
      // Within the document on screen; while editing, this returns to reading it first.
      await shell.transition(async () => {
        if (shell.editing && !(await shell.loadDocument(entry.path, entry.anchor, false, current, true))) {
          return false;
        }
        shell.rememberPlace();
        shell.history.move(step);
        if (entry.place !== undefined) shell.restorePlace(entry.place);
        else shell.scrollToAnchor(entry.anchor);
        shell.changed();
        return true;
      });
      return;
    }
    // Where the reader was in the entry left is kept as the other document appears.
    await shell.navigate(entry.path, entry.anchor, () => shell.history.move(step), entry.place);
  }
}
