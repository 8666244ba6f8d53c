import { describe, expect, it } from 'vitest';
import { formatKilobytes } from '../src/reader/format';
import { NavigationHistory } from '../src/reader/history';
import { imageMimeType } from '../src/reader/images';
import { shortcutFor, type KeyPress } from '../src/shell/commands';
import { GENERIC_FAILURE, messageOf } from '../src/shell/reader-app';

describe('NavigationHistory', () => {
  const at = (path: string, anchor = '') => ({ path, anchor });

  it('starts empty and enables back and forward only with somewhere to go', () => {
    const history = new NavigationHistory();
    expect([history.canBack, history.canForward, history.peek(-1), history.move(1)]).toEqual([false, false, undefined, undefined]);
    history.push(at('a.md'));
    expect([history.canBack, history.canForward]).toEqual([false, false]);
    history.push(at('b.md'));
    expect([history.canBack, history.canForward]).toEqual([true, false]);
    expect(history.move(-1)).toEqual(at('a.md'));
    expect([history.canBack, history.canForward]).toEqual([false, true]);
    expect(history.move(-1)).toBeUndefined();
    expect(history.peek(1)).toEqual(at('b.md'));
    expect(history.canBack).toBe(false); // peek does not move
  });

  it('drops the forward entries when a new place is visited after going back', () => {
    const history = new NavigationHistory();
    for (const path of ['a.md', 'b.md']) history.push(at(path));
    history.move(-1);
    history.push(at('c.md'));
    expect(history.canForward).toBe(false);
    expect(history.move(-1)).toEqual(at('a.md'));
    expect(history.move(1)).toEqual(at('c.md'));
  });

  it('records the same place once, but the same document at another anchor again', () => {
    const history = new NavigationHistory();
    history.push(at('a.md', 'x'));
    history.push(at('a.md', 'x'));
    expect(history.canBack).toBe(false);
    history.push(at('a.md', 'y'));
    expect(history.move(-1)).toEqual(at('a.md', 'x'));
    history.reset();
    expect([history.canBack, history.canForward, history.peek(0)]).toEqual([false, false, undefined]);
  });
});

describe('status line size', () => {
  it.each([
    [2560, '2,5'],
    [3072, '3'],
    [1_264_128, '1.234,5'],
    [0, '0'],
    [100, '0,1'],
    [1023 * 1024 + 1000, '1.024'],
  ])('%i bytes read %s KB', (bytes, text) => {
    expect(formatKilobytes(bytes)).toBe(text);
  });
});

describe('image types', () => {
  it.each([
    ['imagens/a.png', 'image/png'],
    ['A.JPG', 'image/jpeg'],
    ['x.Jpeg', 'image/jpeg'],
    ['d/e.svg', 'image/svg+xml'],
    ['f.ico', 'image/x-icon'],
    ['g.avif', 'image/avif'],
    ['scan.tif', undefined],
    ['png', 'image/png'], // no dot: the whole path is the extension
    ['toString', undefined],
    ['a.png.txt', undefined],
  ])('%s → %s', (path, type) => {
    expect(imageMimeType(path)).toBe(type);
  });
});

describe('keyboard map', () => {
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
  it.each([
    [press('o', { ctrlKey: true }), 'open-file', true],
    [press('O', { ctrlKey: true, shiftKey: true }), 'open-folder', true],
    [press('O', { ctrlKey: true }), 'open-file', true], // Caps Lock
    [press('F', { ctrlKey: true }), 'find', true],
    [press('F', { ctrlKey: true, shiftKey: true }), 'search-workspace', true],
    [press('p', { ctrlKey: true }), 'print', true],
    [press('s', { ctrlKey: true }), 'save', true],
    [press('r', { ctrlKey: true }), 'reload', true],
    [press('F5'), 'reload', true],
    [press('ArrowLeft', { altKey: true }), 'back', true],
    [press('ArrowRight', { altKey: true }), 'forward', true],
    [press('+', { ctrlKey: true, shiftKey: true }), 'zoom-in', true],
    [press('=', { ctrlKey: true }), 'zoom-in', true],
    [press('-', { ctrlKey: true }), 'zoom-out', true],
    [press('0', { ctrlKey: true }), 'zoom-reset', true],
    [press('Escape'), 'escape', false],
  ])('%o → %s', (key, action, cancelDefault) => {
    expect(shortcutFor(key)).toEqual({ action, cancelDefault });
  });

  it.each([press('o'), press('ArrowLeft'), press('x', { ctrlKey: true }), press('s', { ctrlKey: true, altKey: true })])(
    'leaves %o to the browser',
    (key) => {
      expect(shortcutFor(key)).toBeNull();
    },
  );
});

describe('toast text', () => {
  it.each([
    [new Error('falhou'), 'falhou'],
    ['texto do comando', 'texto do comando'],
    [{ code: 'conflict', message: 'O arquivo mudou no disco.' }, 'O arquivo mudou no disco.'],
    [{ code: 'io' }, GENERIC_FAILURE],
    [null, GENERIC_FAILURE],
    [42, GENERIC_FAILURE],
  ])('%o → %s', (value, text) => {
    expect(messageOf(value)).toBe(text);
  });
});
