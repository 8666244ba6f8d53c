// RecentFoldersView: the folders opened last, on the welcome screen and in the menu of the
// open buttons. The native side keeps the list; the page shows it and names an entry by its
// position, so it never hands back a path. A folder that is gone is shown as such and can be
// removed from the list.
import type { NativeBridge, RecentFolder } from '../bridge/types';

export const MISSING_FOLDER = 'Pasta não encontrada';
export const NO_RECENT_FOLDERS = 'Nenhuma pasta recente';

export function forgetLabel(name: string): string {
  return `Remover “${name}” da lista`;
}

export interface RecentFoldersOptions {
  bridge: Pick<NativeBridge, 'recentFolders' | 'forgetRecentFolder'>;
  welcome: HTMLElement;
  welcomeList: HTMLElement;
  menuButton: HTMLButtonElement;
  menu: HTMLElement;
  /** Opens the folder at `index` of the list shown. */
  open(index: number): void;
  notify(x: unknown): void;
}

export class RecentFoldersView {
  private folders: RecentFolder[] = [];
  private version = 0;

  constructor(private readonly options: RecentFoldersOptions) {
    const { menuButton, menu } = options;
    menuButton.addEventListener('click', () => (menu.hidden ? this.openMenu() : this.closeMenu(true)));
    menu.addEventListener('keydown', (event) => this.onMenuKey(event));
    menu.ownerDocument.addEventListener('mousedown', (event) => {
      const target = event.target as Node | null;
      if (!menu.hidden && target !== null && !menu.contains(target) && !menuButton.contains(target)) this.closeMenu(false);
    });
  }

  /** The list as the native side has it now. */
  async refresh(): Promise<void> {
    const v = ++this.version;
    let folders: RecentFolder[];
    try {
      folders = await this.options.bridge.recentFolders();
    } catch {
      return;  // the list is a convenience; the window works without it
    }
    // Anything but a list (an older or a stand-in host) leaves the list as it is.
    if (v !== this.version || !Array.isArray(folders)) return;
    this.show(folders);
  }

  get shown(): readonly RecentFolder[] {
    return this.folders;
  }

  openMenu(): void {
    const { menu, menuButton } = this.options;
    menu.hidden = false;
    menuButton.setAttribute('aria-expanded', 'true');
    this.menuItems()[0]?.focus();
    void this.refresh();
  }

  closeMenu(focusButton: boolean): void {
    const { menu, menuButton } = this.options;
    if (menu.hidden) return;
    menu.hidden = true;
    menuButton.setAttribute('aria-expanded', 'false');
    if (focusButton) menuButton.focus();
  }

  private async forget(index: number): Promise<void> {
    const v = ++this.version;
    try {
      const folders = await this.options.bridge.forgetRecentFolder(index);
      if (v === this.version) this.show(folders);
    } catch (error) {
      this.options.notify(error);
      void this.refresh();
    }
  }

  private show(folders: RecentFolder[]): void {
    this.folders = folders;
    const { welcome, welcomeList, menu } = this.options;
    const doc = welcomeList.ownerDocument;
    welcome.hidden = folders.length === 0;
    welcomeList.replaceChildren(...folders.map((folder, index) => this.welcomeItem(doc, folder, index)));
    const focused = menu.contains(doc.activeElement) ? this.menuItems().indexOf(doc.activeElement as HTMLElement) : -1;
    if (folders.length === 0) {
      const empty = button(doc, 'recent-menu-empty', NO_RECENT_FOLDERS);
      empty.setAttribute('role', 'menuitem');
      empty.setAttribute('aria-disabled', 'true');
      menu.replaceChildren(empty);
    } else {
      menu.replaceChildren(...folders.map((folder, index) => this.menuRow(doc, folder, index)));
    }
    if (focused >= 0) (this.menuItems()[Math.min(focused, this.menuItems().length - 1)] ?? this.options.menuButton).focus();
  }

  private welcomeItem(doc: Document, folder: RecentFolder, index: number): HTMLLIElement {
    const item = doc.createElement('li');
    item.className = 'recent-item';
    item.dataset.missing = String(!folder.exists);
    const label = doc.createElement('span');
    label.className = 'recent-path';
    label.textContent = folder.exists ? folder.path : `${MISSING_FOLDER}: ${folder.path}`;
    if (folder.exists) {
      const open = button(doc, 'recent-open', folder.name);
      open.title = folder.path;
      open.append(label);
      open.addEventListener('click', () => this.options.open(index));
      item.append(open);
    } else {
      const name = doc.createElement('span');
      name.className = 'recent-open recent-gone';
      name.append(folder.name, label);
      item.append(name);
    }
    const forget = button(doc, 'recent-forget', '×');
    forget.setAttribute('aria-label', forgetLabel(folder.name));
    forget.title = forgetLabel(folder.name);
    forget.addEventListener('click', () => void this.forget(index));
    item.append(forget);
    return item;
  }

  private menuRow(doc: Document, folder: RecentFolder, index: number): HTMLElement {
    const row = doc.createElement('div');
    row.className = 'recent-menu-row';
    row.setAttribute('role', 'none');
    const open = button(doc, 'recent-menu-open', folder.exists ? folder.name : `${folder.name} (${MISSING_FOLDER.toLowerCase()})`);
    open.setAttribute('role', 'menuitem');
    open.title = folder.path;
    if (folder.exists) {
      open.addEventListener('click', () => {
        this.closeMenu(false);
        this.options.open(index);
      });
    } else {
      open.setAttribute('aria-disabled', 'true');
    }
    const forget = button(doc, 'recent-forget', '×');
    forget.setAttribute('role', 'menuitem');
    forget.setAttribute('aria-label', forgetLabel(folder.name));
    forget.title = forgetLabel(folder.name);
    forget.addEventListener('click', () => void this.forget(index));
    row.append(open, forget);
    return row;
  }

  private menuItems(): HTMLElement[] {
    return [...this.options.menu.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  }

  private onMenuKey(event: KeyboardEvent): void {
    const items = this.menuItems();
    const at = items.indexOf(event.target as HTMLElement);
    let next: number;
    switch (event.key) {
      case 'Escape':
        event.preventDefault();
        this.closeMenu(true);
        return;
      case 'ArrowDown':
        next = (at + 1) % items.length;
        break;
      case 'ArrowUp':
        next = (at - 1 + items.length) % items.length;
        break;
      case 'Home':
        next = 0;
        break;
      case 'End':
        next = items.length - 1;
        break;
      case 'Tab':
        this.closeMenu(false);
        return;
      default:
        return;
    }
    event.preventDefault();
    items[next]?.focus();
  }
}

function button(doc: Document, className: string, text: string): HTMLButtonElement {
  const element = doc.createElement('button');
  element.type = 'button';
  element.className = className;
  element.textContent = text;
  return element;
}
