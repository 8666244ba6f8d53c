// TreeKeys: the folder tree as one stop of the Tab key, walked with the keys assistive
// technology expects of a tree: Up and Down move between the entries shown, Right opens a
// folder (or enters an open one), Left closes it (or goes up to its folder), Home and End go to
// the ends, and typing the first letters of a name goes to the next entry that starts so.
// Enter and Space keep what they already do: open a document, open or close a folder.

/** Letters typed within this time of each other make one name to look for. */
export const TYPE_AHEAD_MS = 700;

/** The entries the keys move between: folders, documents and the tree's own buttons. */
const ENTRY = 'summary, button';

function folded(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

export class TreeKeys {
  private typed = '';
  private typedAt = 0;

  constructor(private readonly root: HTMLElement) {
    root.addEventListener('keydown', (event) => this.keydown(event));
    root.addEventListener('focusin', (event) => {
      if (event.target instanceof HTMLElement && event.target.matches(ENTRY)) this.makeCurrent(event.target);
    });
    // "toggle" does not bubble: caught on its way down.
    root.addEventListener('toggle', (event) => {
      const folder = event.target;
      if (!(folder instanceof HTMLDetailsElement)) return;
      folder.querySelector(':scope > summary')?.setAttribute('aria-expanded', String(folder.open));
      // A folder closed around the focused entry hands the Tab stop to its own name.
      const current = this.root.querySelector<HTMLElement>('[tabindex="0"]');
      if (!folder.open && current !== null && folder.contains(current) && current.parentElement !== folder) {
        const summary = folder.querySelector<HTMLElement>(':scope > summary');
        if (summary !== null) {
          const hadFocus = current === this.root.ownerDocument.activeElement;
          this.makeCurrent(summary);
          if (hadFocus) summary.focus();
        }
      }
    }, true);
  }

  /**
   * Brings the roles and the one Tab stop up to date after the tree changed: the entry that
   * had it keeps it, else the marked document, else the first entry shown.
   */
  refresh(): void {
    const list = this.root.querySelector(':scope > ul');
    if (list === null) return;
    list.setAttribute('role', 'tree');
    for (const group of list.querySelectorAll('ul')) group.setAttribute('role', 'group');
    for (const item of list.querySelectorAll('li')) item.setAttribute('role', 'none');
    for (const summary of list.querySelectorAll<HTMLElement>('details > summary')) {
      summary.setAttribute('role', 'treeitem');
      summary.setAttribute('aria-expanded', String((summary.parentElement as HTMLDetailsElement).open));
    }
    for (const button of list.querySelectorAll<HTMLElement>('button.file-entry')) {
      button.setAttribute('role', 'treeitem');
      button.setAttribute('aria-selected', String(button.classList.contains('selected')));
    }
    // While the focus is in the tree the Tab stop stays where the keys left it; otherwise it
    // goes to the document on screen, so that Tab comes back to it.
    const entries = this.shown();
    const focusInside = this.root.contains(this.root.ownerDocument.activeElement);
    const kept = entries.find((entry) => entry.tabIndex === 0);
    const selected = entries.find((entry) => entry.classList.contains('selected'));
    const current = (focusInside ? kept ?? selected : selected ?? kept) ?? entries[0];
    if (current !== undefined) this.makeCurrent(current);
  }

  /** The entries a reader can see: none inside a closed folder. */
  private shown(): HTMLElement[] {
    return [...this.root.querySelectorAll<HTMLElement>(ENTRY)].filter((entry) => {
      for (let folder = entry.parentElement?.closest('details'); folder; folder = folder.parentElement?.closest('details')) {
        if (!folder.open && !(entry.tagName === 'SUMMARY' && entry.parentElement === folder)) return false;
      }
      return true;
    });
  }

  private makeCurrent(entry: HTMLElement): void {
    for (const other of this.root.querySelectorAll<HTMLElement>(ENTRY)) other.tabIndex = other === entry ? 0 : -1;
  }

  private move(entry: HTMLElement | undefined): void {
    if (entry === undefined) return;
    this.makeCurrent(entry);
    // Focusing scrolls the entry into the tree's view.
    entry.focus();
  }

  private keydown(event: KeyboardEvent): void {
    const entry = event.target;
    if (!(entry instanceof HTMLElement) || !entry.matches(ENTRY) || event.ctrlKey || event.altKey || event.metaKey) return;
    const entries = this.shown();
    const at = entries.indexOf(entry);
    if (at < 0) return;
    const folder = entry.tagName === 'SUMMARY' ? (entry.parentElement as HTMLDetailsElement) : null;
    let handled = true;
    switch (event.key) {
      case 'ArrowDown':
        this.move(entries[at + 1]);
        break;
      case 'ArrowUp':
        this.move(entries[at - 1]);
        break;
      case 'Home':
        this.move(entries[0]);
        break;
      case 'End':
        this.move(entries[entries.length - 1]);
        break;
      case 'ArrowRight':
        if (folder !== null && !folder.open) folder.open = true;
        else if (folder !== null && entries[at + 1] !== undefined && folder.contains(entries[at + 1]!)) this.move(entries[at + 1]);
        break;
      case 'ArrowLeft':
        if (folder !== null && folder.open) folder.open = false;
        else this.move((folder ?? entry).parentElement?.closest('details')?.querySelector<HTMLElement>(':scope > summary') ?? undefined);
        break;
      default:
        handled = event.key.length === 1 && event.key !== ' ' && this.typeAhead(event.key, entries, at);
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  /** Goes to the next entry, after the current one and round, whose name starts with what was typed. */
  private typeAhead(key: string, entries: HTMLElement[], at: number): boolean {
    const now = Date.now();
    const again = now - this.typedAt <= TYPE_AHEAD_MS;
    this.typed = again ? this.typed + key : key;
    this.typedAt = now;
    const wanted = folded(this.typed);
    // Typing on after a match keeps to the entry that matched; a new search starts after it.
    const from = again && this.typed.length > 1 ? at : at + 1;
    for (let step = 0; step < entries.length; step++) {
      const candidate = entries[(from + step) % entries.length]!;
      if (folded(candidate.textContent ?? '').startsWith(wanted)) {
        this.move(candidate);
        return true;
      }
    }
    return true;
  }
}
