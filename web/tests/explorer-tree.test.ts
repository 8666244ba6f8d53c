// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ExplorerTree, TREE_EMPTY, TREE_FAILED, TREE_RETRY } from '../src/tree/explorer-tree';
import { FakeBridge, settle } from './support/fake-bridge';

let root: HTMLElement;
let opened: string[];
let errors: unknown[];

function makeTree(bridge: FakeBridge): ExplorerTree {
  return new ExplorerTree({ root, bridge, onOpen: (path) => opened.push(path), onError: (error) => errors.push(error) });
}

/** The tree as lines: folders with their state, files, notes and buttons, indented by level. */
function outline(): string[] {
  const lines: string[] = [];
  const walk = (list: Element, depth: number) => {
    for (const item of list.children) {
      const pad = '  '.repeat(depth);
      const details = item.querySelector(':scope > details');
      const file = item.querySelector<HTMLButtonElement>(':scope > button.file-entry');
      const more = item.querySelector(':scope > button.load-more');
      if (details) {
        lines.push(`${pad}${(details as HTMLDetailsElement).open ? '▾' : '▸'} ${details.querySelector('summary')!.textContent}`);
        walk(details.querySelector(':scope > ul')!, depth + 1);
      } else if (file) {
        lines.push(`${pad}${file.textContent}${file.classList.contains('selected') ? ' *' : ''}`);
      } else if (more) {
        lines.push(`${pad}[${more.textContent}]`);
      } else {
        lines.push(`${pad}(${item.textContent})`);
      }
    }
  };
  walk(root.querySelector(':scope > ul')!, 0);
  return lines;
}

const fileButton = (path: string) => root.querySelector<HTMLButtonElement>(`button.file-entry[data-path="${path}"]`)!;
const folder = (path: string) => root.querySelector<HTMLDetailsElement>(`details[data-path="${path}"]`)!;

beforeEach(() => {
  document.body.innerHTML = '<nav id="file-tree"><p class="sidebar-empty">Abra uma pasta</p></nav>';
  root = document.getElementById('file-tree')!;
  opened = [];
  errors = [];
});

describe('ExplorerTree', () => {
  it('lists the root in the order received, builds folders closed and files as buttons', async () => {
    const bridge = new FakeBridge({ 'guias/a.md': '', 'README.md': '', 'notas.txt': '' });
    await makeTree(bridge).load(1);
    expect(outline()).toEqual(['▸ guias', 'README.md']);
    const button = fileButton('README.md');
    expect([button.type, button.title, button.getAttribute('aria-label')]).toEqual(['button', 'README.md', 'README.md']);
    expect(folder('guias').querySelector('summary')!.title).toBe('guias');
    button.click();
    expect(opened).toEqual(['README.md']);
    expect(bridge.callsOf('listDirectory')).toEqual([[1, '', 0]]);
  });

  it('shows the empty-folder note', async () => {
    await makeTree(new FakeBridge()).load(1);
    expect(outline()).toEqual([`(${TREE_EMPTY})`]);
  });

  it('lists a folder once, the first time it opens', async () => {
    const bridge = new FakeBridge({ 'guias/a.md': '', 'guias/b.md': '' });
    await makeTree(bridge).load(1);
    folder('guias').open = true;
    await settle();
    folder('guias').open = false;
    await settle();
    folder('guias').open = true;
    await settle();
    expect(outline()).toEqual(['▾ guias', '  a.md', '  b.md']);
    expect(bridge.callsOf('listDirectory')).toEqual([[1, '', 0], [1, 'guias', 0]]);
  });

  it('appends further pages with "Carregar mais" until the last one', async () => {
    const files = Object.fromEntries(Array.from({ length: 450 }, (_, i) => [`doc${String(i).padStart(3, '0')}.md`, '']));
    const bridge = new FakeBridge(files);
    await makeTree(bridge).load(1);
    expect(outline().slice(-2)).toEqual(['doc199.md', '[Carregar mais (200 de 450)]']);
    root.querySelector<HTMLButtonElement>('button.load-more')!.click();
    await settle();
    expect(outline().slice(198, 202)).toEqual(['doc198.md', 'doc199.md', 'doc200.md', 'doc201.md']);
    expect(outline().at(-1)).toBe('[Carregar mais (400 de 450)]');
    root.querySelector<HTMLButtonElement>('button.load-more')!.click();
    await settle();
    expect(outline()).toHaveLength(450);
    expect(outline().at(-1)).toBe('doc449.md');
    expect(bridge.callsOf('listDirectory').map((args) => args[2])).toEqual([0, 200, 400]);
  });

  it('shows a failed listing with a retry that lists the same folder and offset again', async () => {
    const bridge = new FakeBridge({ 'a.md': '', 'guias/b.md': '' }).hold('listDirectory');
    const tree = makeTree(bridge);
    const loaded = tree.load(1);
    bridge.pending('listDirectory')[0]!.release();
    await loaded;
    folder('guias').open = true;
    await settle();
    bridge.pending('listDirectory')[0]!.reject('Não foi possível listar a pasta.');
    await settle();
    expect(outline()).toEqual(['a.md', '▾ guias', `  (${TREE_FAILED}${TREE_RETRY})`]);
    expect(errors).toEqual(['Não foi possível listar a pasta.']);
    [...root.querySelectorAll('button')].find((b) => b.textContent === TREE_RETRY)!.click();
    await settle();
    expect(outline()).toEqual(['a.md', '▾ guias', '  (Carregando…)']);
    bridge.pending('listDirectory')[0]!.release();
    await settle();
    expect(outline()).toEqual(['a.md', '▾ guias', '  b.md']);
    expect(bridge.callsOf('listDirectory').slice(1)).toEqual([[1, 'guias', 0], [1, 'guias', 0]]);
  });

  it('ignores listings of a tree that was rebuilt meanwhile, success or failure', async () => {
    const bridge = new FakeBridge({ 'a.md': '', 'guias/b.md': '' }).hold('listDirectory');
    const tree = makeTree(bridge);
    void tree.load(1);
    void tree.load(2);
    const [first, second] = bridge.pending('listDirectory');
    second!.release();
    await settle();
    first!.reject('antiga');
    await settle();
    expect(outline()).toEqual(['a.md', '▸ guias']);
    expect(errors).toEqual([]);
    folder('guias').open = true;
    await settle();
    void tree.load(2);
    bridge.pending('listDirectory')[0]!.release(); // the old tree's folder listing
    await settle();
    expect(outline()).toEqual(['(Carregando…)']);
  });

  it('opens the folders that lead to the selected document, level by level, and marks it', async () => {
    const bridge = new FakeBridge({ 'a/b/c/fundo.md': '', 'a/outro.md': '', 'x/y.md': '', 'topo.md': '' });
    const tree = makeTree(bridge);
    await tree.load(1);
    tree.select('a/b/c/fundo.md');
    await settle();
    expect(outline()).toEqual(['▾ a', '  ▾ b', '    ▾ c', '      fundo.md *', '  outro.md', '▸ x', 'topo.md']);
    expect(fileButton('a/b/c/fundo.md').getAttribute('aria-current')).toBe('page');
    tree.select('topo.md');
    expect(fileButton('a/b/c/fundo.md').hasAttribute('aria-current')).toBe(false);
    expect(fileButton('topo.md').classList.contains('selected')).toBe(true);
  });

  it('keeps the selection and its folders on reload, and forgets it for another workspace', async () => {
    const bridge = new FakeBridge({ 'a/doc.md': '', 'x/y.md': '' });
    const tree = makeTree(bridge);
    await tree.load(1);
    folder('x').open = true;
    tree.select('a/doc.md');
    await settle();
    await tree.load(1);
    await settle();
    expect(outline()).toEqual(['▾ a', '  doc.md *', '▸ x']);
    await tree.load(2);
    await settle();
    expect(outline()).toEqual(['▸ a', '▸ x']);
  });
});

describe('the tree by keyboard', () => {
  const focused = () => {
    const active = document.activeElement as HTMLElement;
    return active.dataset.path ?? active.parentElement?.dataset.path ?? active.textContent;
  };
  const press = (key: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const tabStops = () => [...root.querySelectorAll<HTMLElement>('summary, button')].filter((entry) => entry.tabIndex === 0);

  async function keyboardTree() {
    const bridge = new FakeBridge({
      'guias/fundo/x.md': '', 'guias/a.md': '', 'guias/Ação.md': '', 'notas/n.md': '', 'README.md': '', 'Zeta.md': '',
    });
    const tree = makeTree(bridge);
    await tree.load(1);
    return tree;
  }

  it('is one Tab stop, on the document on screen once there is one, with the roles of a tree', async () => {
    const tree = await keyboardTree();
    expect(tabStops().map((entry) => entry.textContent)).toEqual(['guias']);
    tree.select('guias/a.md');
    await settle();
    expect(tabStops().map((entry) => entry.textContent)).toEqual(['a.md']);
    expect(root.querySelector('ul')!.getAttribute('role')).toBe('tree');
    expect(folder('guias').querySelector('summary')!.getAttribute('aria-expanded')).toBe('true');
    expect(fileButton('guias/a.md').getAttribute('aria-selected')).toBe('true');
    expect(folder('notas').querySelector('summary')!.getAttribute('aria-expanded')).toBe('false');
  });

  it('moves with the arrows, Home and End over what is shown, opening and closing folders', async () => {
    await keyboardTree();
    folder('guias').querySelector('summary')!.focus();
    const steps: [string, string][] = [
      ['ArrowRight', 'guias'], // opens
      ['ArrowRight', 'guias/fundo'], // enters
      ['ArrowDown', 'guias/a.md'],
      ['ArrowDown', 'guias/Ação.md'],
      ['ArrowDown', 'notas'], // fundo stays closed: x.md is not shown
      ['ArrowUp', 'guias/Ação.md'],
      ['ArrowLeft', 'guias'], // up to its folder
      ['ArrowLeft', 'guias'], // closes
      ['ArrowDown', 'notas'],
      ['End', 'Zeta.md'],
      ['Home', 'guias'],
    ];
    const seen: [string, string][] = [];
    for (const [key] of steps) {
      press(key);
      await settle();
      seen.push([key, focused()!]);
    }
    expect(seen).toEqual(steps);
    expect(folder('guias').open).toBe(false);
    expect(tabStops()).toEqual([document.activeElement]);
  });

  it('goes to the next name starting with the letters typed, ignoring accents and case', async () => {
    const bridge = new FakeBridge({ 'guias/a.md': '', 'guias/Ação.md': '', 'README.md': '', 'Rascunho.md': '', 'Zeta.md': '' });
    const tree = new ExplorerTree({ root, bridge, onOpen: () => {}, onError: () => {} });
    await tree.load(1);
    folder('guias').open = true;
    await settle();
    folder('guias').querySelector('summary')!.focus();
    vi.useFakeTimers({ toFake: ['Date'] });
    const type = (key: string, at: number) => {
      vi.setSystemTime(at);
      press(key);
      return focused();
    };
    expect(type('r', 0)).toBe('README.md');
    expect(type('r', 2000)).toBe('Rascunho.md');
    expect(type('a', 4000)).toBe('guias/a.md');
    expect(type('c', 4100)).toBe('guias/Ação.md');
    expect(type('z', 6000)).toBe('Zeta.md');
    vi.useRealTimers();
  });
});
