// @vitest-environment jsdom
// The recent folders in the shell, over an in-memory folder: reopening the last folder with its
// document and place at a start without a path, the list on the welcome screen and in the open
// buttons' menu, folders that are gone, and the place kept while reading.
import { describe, expect, it } from 'vitest';
import { forgetLabel, MISSING_FOLDER } from '../src/shell/recent-folders';
import { FakeBridge, settle } from './support/fake-bridge';
import { sampleFiles, setupReader } from './support/reader';

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function withRecent() {
  const bridge = new FakeBridge(sampleFiles());
  bridge.recent.push(
    { folder: { name: 'pasta-2', path: '/docs/pasta-2', exists: true }, workspace: bridge.workspace(2) },
    { folder: { name: 'sumiu', path: '/docs/sumiu', exists: false }, workspace: bridge.workspace(9) },
    { folder: { name: 'pasta-3', path: '/docs/pasta-3', exists: true }, workspace: bridge.workspace(3) },
  );
  return bridge;
}

describe('recent folders', () => {
  it('started without a path, reopens the last folder on its last document', async () => {
    const bridge = withRecent();
    bridge.lastFolder = bridge.workspace(2);
    bridge.places.set(2, { path: 'outro.md', place: 0 });
    const { app } = setupReader(bridge);
    await app.start();
    await settle(10);
    expect([app.workspace?.id, app.current?.path]).toEqual([2, 'outro.md']);
    expect(bridge.callsOf('activateWorkspace')).toEqual([[2]]);
  });

  it('lists the folders on the welcome screen; a folder that is gone is shown as such and can be removed', async () => {
    const bridge = withRecent();
    const { app, ui } = setupReader(bridge);
    await app.start();
    await settle();
    expect(ui['recent-welcome'].hidden).toBe(false);
    const items = [...ui['recent-welcome-list'].children] as HTMLElement[];
    expect(items.map((item) => [item.querySelector('.recent-open')!.firstChild!.textContent, item.dataset.missing])).toEqual([
      ['pasta-2', 'false'], ['sumiu', 'true'], ['pasta-3', 'false'],
    ]);
    expect(items[1]!.textContent).toContain(MISSING_FOLDER);
    expect(items[1]!.querySelector('button.recent-open')).toBeNull();  // nothing to open

    items[1]!.querySelector<HTMLButtonElement>('.recent-forget')!.click();
    await settle();
    expect(bridge.callsOf('forgetRecentFolder')).toEqual([[1]]);
    expect([...ui['recent-welcome-list'].querySelectorAll('.recent-forget')].map((b) => b.getAttribute('aria-label'))).toEqual([
      forgetLabel('pasta-2'), forgetLabel('pasta-3'),
    ]);

    ui['recent-welcome-list'].querySelectorAll<HTMLButtonElement>('button.recent-open')[1]!.click();
    await settle(10);
    expect(bridge.callsOf('openRecentFolder')).toEqual([[1]]);
    expect(app.workspace?.id).toBe(3);
  });

  it('offers them in the open buttons\' menu, by keyboard too, and closes it with Escape', async () => {
    const bridge = withRecent();
    const { app, ui } = setupReader(bridge);
    await app.start();
    await settle();
    ui['open-recent'].click();
    await settle();
    expect([ui['recent-menu'].hidden, ui['open-recent'].getAttribute('aria-expanded')]).toEqual([false, 'true']);
    const items = [...ui['recent-menu'].querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
    expect(items.map((item) => item.textContent)).toEqual(['pasta-2', '×', 'sumiu (pasta não encontrada)', '×', 'pasta-3', '×']);
    expect(items[2]!.getAttribute('aria-disabled')).toBe('true');
    items[0]!.focus();
    items[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement).toBe(items[1]);
    items[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect([ui['recent-menu'].hidden, document.activeElement]).toEqual([true, ui['open-recent']]);

    ui['open-recent'].click();
    await settle();
    ui['recent-menu'].querySelector<HTMLButtonElement>('.recent-menu-open')!.click();
    await settle(10);
    expect([ui['recent-menu'].hidden, app.workspace?.id]).toEqual([true, 2]);
  });

  it('keeps the document on screen and the place in it after a pause in scrolling', async () => {
    const bridge = new FakeBridge(sampleFiles());
    bridge.startup = bridge.workspace(1);
    const { app, ui } = setupReader(bridge);
    await app.start();
    await settle();
    ui['reader-scroll'].scrollTop = 321;
    ui['reader-scroll'].dispatchEvent(new Event('scroll'));
    await wait(1000);
    expect(bridge.callsOf('rememberPlace').at(-1)).toEqual([1, 'README.md', 321]);
    expect(byId('recent-menu').hidden).toBe(true);
  });
});
