// @vitest-environment jsdom
// The stored preferences and the settings and About dialogs, through their public operations
// and real DOM events.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ContextMenuStatus } from '../src/bridge/types';
import type { EditorPanel } from '../src/panels';
import { AboutDialog, LINK_FAILED } from '../src/settings/about-dialog';
import { MAKER } from '../src/settings/maker';
import {
  PREFERENCES_KEY,
  PagePreferences,
  readPreferences,
  validatePreferences,
  type PreferencesTargets,
} from '../src/settings/preferences';
import { CHECKING, QUERY_FAILED, REMOVING, SAVING, SettingsDialog } from '../src/settings/settings-dialog';
import { installDomGaps } from './support/dom';

beforeEach(() => {
  installDomGaps();
  document.body.innerHTML = '';
  localStorage.clear();
});

describe('stored preferences', () => {
  it.each([
    ['nothing stored', null, { theme: 'system', zoom: 100 }],
    ['both valid', '{"theme":"dark","zoom":120}', { theme: 'dark', zoom: 120 }],
    ['zoom above the range', '{"theme":"light","zoom":250}', { theme: 'light', zoom: 180 }],
    ['zoom below the range', '{"zoom":50}', { theme: 'system', zoom: 70 }],
    ['zoom as text', '{"zoom":"120"}', { theme: 'system', zoom: 100 }],
    ['a fraction is kept', '{"zoom":95.5}', { theme: 'system', zoom: 95.5 }],
    ['an unknown theme', '{"theme":"sepia","zoom":110}', { theme: 'system', zoom: 110 }],
    ['not JSON', '{theme: dark', { theme: 'system', zoom: 100 }],
    ['JSON but not an object', '[1,2]', { theme: 'system', zoom: 100 }],
    ['null', 'null', { theme: 'system', zoom: 100 }],
  ])('%s', (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem(PREFERENCES_KEY, stored);
    expect(readPreferences(localStorage)).toEqual(expected);
  });

  it('a storage that throws gives the defaults', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(readPreferences(broken)).toEqual({ theme: 'system', zoom: 100 });
    expect(validatePreferences({ zoom: Number.POSITIVE_INFINITY, theme: 1 })).toEqual({ theme: 'system', zoom: 100 });
  });
});

function preferenceTargets(dark = false) {
  document.body.innerHTML = `<select id="theme"><option value="system"></option><option value="light"></option><option value="dark"></option></select>
    <button id="zoom-reset"></button><article id="document"></article><pre id="source"></pre>`;
  const zooms: number[] = [];
  const editor = { setZoom: (zoom: number) => zooms.push(zoom) } as unknown as EditorPanel;
  let systemDark = dark;
  const targets: PreferencesTargets = {
    root: document.documentElement,
    theme: document.querySelector('select')!,
    zoomReset: document.querySelector('#zoom-reset')!,
    document: document.querySelector('#document')!,
    source: document.querySelector('#source')!,
    editor: () => editor,
    storage: localStorage,
    prefersDark: () => systemDark,
  };
  return { targets, zooms, setSystemDark: (value: boolean) => (systemDark = value) };
}

describe('applying the preferences', () => {
  it('invalid stored data is replaced by the defaults at the first application', () => {
    localStorage.setItem(PREFERENCES_KEY, 'não é JSON');
    new PagePreferences(preferenceTargets().targets).apply();
    expect(JSON.parse(localStorage.getItem(PREFERENCES_KEY)!)).toEqual({ theme: 'system', zoom: 100 });
  });

  it('sets the theme, the select, the zoom label and every text size', () => {
    localStorage.setItem(PREFERENCES_KEY, '{"theme":"system","zoom":95.5}');
    const { targets, zooms, setSystemDark } = preferenceTargets(false);
    const preferences = new PagePreferences(targets);
    preferences.apply();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(targets.theme.value).toBe('system');
    expect(targets.zoomReset.textContent).toBe('95.5%');
    expect(targets.document.style.fontSize).toBe(`${(17 * 95.5) / 100}px`);
    expect(targets.source.style.fontSize).toBe(`${(14 * 95.5) / 100}px`);
    expect(zooms).toEqual([95.5]);

    // The system turns dark: "system" follows it; an explicit theme does not.
    setSystemDark(true);
    preferences.apply();
    expect(document.documentElement.dataset.theme).toBe('dark');
    preferences.setTheme('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    preferences.setTheme('sepia');
    expect(preferences.preferences.theme).toBe('light');
    expect(JSON.parse(localStorage.getItem(PREFERENCES_KEY)!)).toEqual({ theme: 'light', zoom: 95.5 });
  });

  it('zooms in steps of 10 within 70 and 180', () => {
    const { targets } = preferenceTargets();
    const preferences = new PagePreferences(targets);
    const steps: Array<[() => void, number]> = [
      [() => preferences.setZoom(175), 175],
      [() => preferences.zoomBy(10), 180],
      [() => preferences.zoomBy(10), 180],
      [() => preferences.setZoom(75), 75],
      [() => preferences.zoomBy(-10), 70],
      [() => preferences.zoomBy(-10), 70],
      [() => preferences.resetZoom(), 100],
    ];
    for (const [step, zoom] of steps) {
      step();
      expect(preferences.preferences.zoom).toBe(zoom);
      expect(targets.zoomReset.textContent).toBe(`${zoom}%`);
    }
  });
});

/** A promise the test settles itself. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function settingsSetup() {
  const calls: Array<ReturnType<typeof deferred<ContextMenuStatus>> & { enabled?: boolean }> = [];
  const bridge = {
    contextMenuStatus: vi.fn(() => {
      const call = deferred<ContextMenuStatus>();
      calls.push(call);
      return call.promise;
    }),
    setContextMenuEnabled: vi.fn((enabled: boolean) => {
      const call = { ...deferred<ContextMenuStatus>(), enabled };
      calls.push(call);
      return call.promise;
    }),
  };
  const opener = document.createElement('button');
  const app = document.createElement('div');
  document.body.append(opener, app);
  const dialog = new SettingsDialog({ bridge, opener, app, platform: 'linux' });
  const $ = (id: string) => document.getElementById(id) as HTMLButtonElement;
  const shown = () =>
    ['context-menu-enable', 'context-menu-remove', 'context-menu-retry']
      .filter((id) => !$(id).hidden)
      .map((id) => `${$(id).textContent}${$(id).disabled ? ' (desativado)' : ''}`);
  const statusText = () => $('context-menu-status').textContent;
  return { bridge, calls, opener, dialog, $, shown, statusText };
}

describe('settings dialog', () => {
  it('shows the query in progress, then the status and its buttons', async () => {
    const { calls, opener, dialog, $, shown, statusText } = settingsSetup();
    opener.click();
    expect(dialog.isOpen).toBe(true);
    expect(document.activeElement).toBe($('settings-close'));
    expect(statusText()).toBe(CHECKING);
    expect(dialog.dialog.getAttribute('aria-busy')).toBe('true');
    expect(shown()).toEqual([]);

    const table: Array<[ContextMenuStatus, string, string[]]> = [
      ['disabled', 'A integração está desativada.', ['Ativar']],
      ['enabled', 'A integração está ativada.', ['Remover']],
      ['needsUpdate', 'A integração precisa ser atualizada para esta cópia do Velinor.', ['Atualizar integração', 'Remover']],
      ['unsupported', 'Este recurso está disponível no aplicativo para desktop.', []],
    ];
    for (const [status, text, buttons] of table) {
      calls.at(-1)!.resolve(status);
      await flush();
      expect(statusText()).toBe(text);
      expect(shown()).toEqual(buttons);
      expect(dialog.dialog.getAttribute('aria-busy')).toBe('false');
      void dialog.refresh();
    }
  });

  it('runs one call at a time, with its own progress text and the buttons disabled', async () => {
    const { bridge, calls, opener, $, shown, statusText } = settingsSetup();
    opener.click();
    calls[0]!.resolve('needsUpdate');
    await flush();

    $('context-menu-enable').click();
    expect(statusText()).toBe(SAVING);
    expect(shown()).toEqual(['Atualizar integração (desativado)', 'Remover (desativado)']);
    $('context-menu-remove').click(); // disabled: nothing
    opener.click(); // reopening while busy asks nothing new
    expect(bridge.setContextMenuEnabled.mock.calls).toEqual([[true]]);
    expect(bridge.contextMenuStatus).toHaveBeenCalledTimes(1);
    calls[1]!.resolve('enabled');
    await flush();

    $('context-menu-remove').click();
    expect(statusText()).toBe(REMOVING);
    calls[2]!.resolve('disabled');
    await flush();
    expect(bridge.setContextMenuEnabled.mock.calls).toEqual([[true], [false]]);
    expect(shown()).toEqual(['Ativar']);
  });

  it('a failure leaves no status, shows the message and offers only a retry', async () => {
    const { calls, opener, $, shown, statusText } = settingsSetup();
    opener.click();
    const message = 'Não foi possível acessar a integração com o sistema (código 13). Verifique as permissões do seu perfil e tente novamente.';
    calls[0]!.reject(message);
    await flush();
    expect(statusText()).toBe(QUERY_FAILED);
    expect($('context-menu-error').hidden).toBe(false);
    expect($('context-menu-error').textContent).toBe(message);
    expect(shown()).toEqual(['Tentar novamente']);

    $('context-menu-retry').click();
    expect($('context-menu-error').hidden).toBe(true);
    calls[1]!.resolve('enabled');
    await flush();
    expect(statusText()).toBe('A integração está ativada.');
    expect(shown()).toEqual(['Remover']);

    // An error object gives its message.
    $('context-menu-remove').click();
    calls[2]!.reject(new Error('falhou'));
    await flush();
    expect($('context-menu-error').textContent).toBe('falhou');
  });

  it('moves the focus to the close button when the focused button goes away', async () => {
    const { calls, opener, $ } = settingsSetup();
    opener.click();
    calls[0]!.resolve('disabled');
    await flush();
    $('context-menu-enable').focus();
    $('context-menu-enable').click();
    expect(document.activeElement).toBe($('settings-close'));
    calls[1]!.resolve('enabled');
    await flush();
    expect($('context-menu-enable').hidden).toBe(true);
    expect(document.activeElement).toBe($('settings-close'));
  });

  it('Tab cycles over the buttons shown and enabled; closing gives the focus back', async () => {
    const { calls, opener, dialog, $ } = settingsSetup();
    opener.click();
    calls[0]!.resolve('needsUpdate');
    await flush();
    const tab = (shiftKey = false) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }));
    $('context-menu-remove').focus();
    expect(tab()).toBe(false);
    expect(document.activeElement).toBe($('settings-close'));
    expect(tab(true)).toBe(false);
    expect(document.activeElement).toBe($('context-menu-remove'));

    $('settings-close').click();
    dialog.dialog.dispatchEvent(new Event('close')); // jsdom's dialog does not fire it
    expect(dialog.isOpen).toBe(false);
    expect(document.activeElement).toBe(opener);
  });
});

describe('About dialog', () => {
  function aboutSetup(openExternal: (url: string) => Promise<void>) {
    const errors: string[] = [];
    const app = document.createElement('div');
    const opener = document.createElement('button');
    document.body.append(opener, app);
    const about = new AboutDialog({ bridge: { openExternal: vi.fn(openExternal) }, app, onError: (m) => errors.push(m) });
    const link = (id: string) => app.querySelector<HTMLAnchorElement>(`a[data-channel="${id}"]`)!;
    return { about, app, opener, errors, link };
  }

  it('lists the channels in order and opens the one clicked through the native side', async () => {
    const opened: string[] = [];
    const { about, app, opener, link } = aboutSetup(async (url) => void opened.push(url));
    about.open(opener);
    expect(document.activeElement).toBe(document.getElementById('about-close'));
    expect([...app.querySelectorAll('.about-links a')].map((a) => a.textContent)).toEqual(['Site↗', 'WhatsApp↗', 'Instagram↗', 'TikTok↗']);
    const whatsapp = new URL(link('whatsapp').href);
    expect(whatsapp.searchParams.get('text')).toBe('Olá! Conheci a Marvena pelo Velinor e gostaria de conversar.');

    // The address comes from the table even when the link was changed under it.
    link('site').href = 'https://evil.example/';
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    expect(link('site').dispatchEvent(click)).toBe(false);
    const middle = new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true });
    expect(link('tiktok').dispatchEvent(middle)).toBe(false);
    await flush();
    expect(opened).toEqual([MAKER.channels[0].url]);
  });

  it('a link that cannot be opened is told in the dialog and in the toast', async () => {
    const cases: Array<[unknown, string]> = [
      ['Não foi possível abrir o navegador padrão.', 'Não foi possível abrir o navegador padrão.'],
      [new Error('Endereço inválido.'), 'Endereço inválido.'],
      [42, LINK_FAILED],
    ];
    for (const [reason, message] of cases) {
      document.body.innerHTML = '';
      const { about, opener, errors, link } = aboutSetup(() => Promise.reject(reason));
      about.open(opener);
      link('instagram').click();
      await flush();
      expect(document.getElementById('about-error')!.hidden).toBe(false);
      expect(document.getElementById('about-error')!.textContent).toBe(message);
      expect(errors).toEqual([message]);
      expect(about.isOpen).toBe(true);
      // Opening again starts without the old error.
      about.close();
      about.open(opener);
      expect(document.getElementById('about-error')!.hidden).toBe(true);
    }
  });
});
