// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { createIcon, iconMarkup } from '../src/skeleton/icons';
import { buildSkeleton, SKELETON_IDS, type SkeletonElements } from '../src/skeleton/skeleton';

let ui: SkeletonElements;
let app: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"><p>antes</p></div>';
  app = document.getElementById('app')!;
  ui = buildSkeleton(app);
});

describe('window skeleton', () => {
  it('replaces the content of #app and holds every id exactly once', () => {
    expect(app.textContent).not.toContain('antes');
    const ids = [...app.querySelectorAll('[id]')].map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of Object.keys(SKELETON_IDS)) expect(ids).toContain(id);
    expect([...app.children].map((e) => e.localName)).toEqual([
      'header', 'div', 'main', 'footer', 'dialog', 'dialog', 'dialog', 'dialog', 'div', 'div',
    ]);
  });

  it('starts with the document controls disabled and the panels hidden', () => {
    const disabled = ['back', 'forward', 'edit-document', 'print-document', 'reload', 'find', 'toggle-source', 'toggle-outline'] as const;
    const hidden = ['find-bar', 'document', 'source', 'loading', 'outline', 'toast', 'drop-overlay'] as const;
    expect(disabled.filter((id) => !ui[id].disabled)).toEqual([]);
    expect(hidden.filter((id) => !ui[id].hidden)).toEqual([]);
    expect(ui.welcome.hidden).toBe(false);
    const enabled = [...app.querySelectorAll('button')].filter((b) => !b.disabled).map((b) => b.id);
    expect(enabled).not.toContain('');
    expect(enabled).toEqual(expect.arrayContaining(['open-file', 'open-folder', 'settings', 'welcome-file', 'welcome-folder']));
    expect(ui['unsaved-dialog'].open).toBe(false);
    expect(ui['conflict-dialog'].open).toBe(false);
  });

  it('gives every icon button the same title and aria-label, and makes every button a plain button', () => {
    const iconButtons = [...app.querySelectorAll<HTMLButtonElement>('button.icon-button')];
    expect(iconButtons.length).toBe(15);
    for (const button of iconButtons) {
      expect(button.title, button.id).not.toBe('');
      expect(button.getAttribute('aria-label'), button.id).toBe(button.title);
      expect(button.querySelectorAll('svg[aria-hidden="true"]'), button.id).toHaveLength(1);
    }
    expect([...app.querySelectorAll('button')].filter((b) => b.type !== 'button').map((b) => b.id)).toEqual([]);
  });

  it.each([
    ['brand', 'Velinor — início', 'aria-label'],
    ['toggle-sidebar', 'true', 'aria-expanded'],
    ['toggle-source', 'false', 'aria-pressed'],
    ['toggle-outline', 'false', 'aria-expanded'],
    ['settings', 'dialog', 'aria-haspopup'],
    ['find-input', '200', 'maxlength'],
    ['find-input', 'off', 'autocomplete'],
    ['find-bar', 'search', 'role'],
    ['source', '0', 'tabindex'],
    ['loading', 'status', 'role'],
    ['toast', 'alert', 'role'],
    ['find-count', 'polite', 'aria-live'],
    ['app-version', 'Velinor — versão 1.0.0', 'title'],
    ['zoom-reset', 'Restaurar zoom', 'title'],
    ['unsaved-dialog', 'unsaved-description', 'aria-describedby'],
  ] as const)('#%s has %j in %s', (id, value, attribute) => {
    expect(ui[id].getAttribute(attribute)).toBe(value);
  });

  it('shows the start texts', () => {
    const text = (id: keyof SkeletonElements) => ui[id].textContent?.replace(/\s+/g, ' ').trim();
    expect(text('workspace-name')).toBe('Minha documentação');
    expect(text('document-path')).toBe('Nenhum documento aberto');
    expect(text('status-text')).toBe('Pronto para ler');
    expect(text('open-file')).toBe('Abrir arquivoCtrl O');
    expect(text('zoom-out')).toBe('\u2212');
    expect(text('loading')).toBe('Formatando documento…');
    expect(app.querySelector(".brand")!.textContent!.trim()).toBe('VelinorSEU ESPAÇO DE LEITURA');
    expect(app.querySelector('.sidebar-bottom')!.lastElementChild!.textContent).toBe('Leitura');
    expect(app.querySelector('.welcome h1')!.innerHTML).toBe('Uma boa leitura<br>começa por aqui.');
    expect(app.querySelector('.drop-hint')!.textContent).toBe('Ou arraste um arquivo .md ou uma pasta para cá');
    expect([...ui.theme.options].map((o) => [o.value, o.text])).toEqual([
      ['system', 'Sistema'], ['light', 'Claro'], ['dark', 'Escuro'],
    ]);
    expect(ui['find-input'].placeholder).toBe('Buscar neste documento…');
  });
});

describe('icons', () => {
  it('draws the file icon for an unknown name', () => {
    expect(iconMarkup('não-existe')).toBe(iconMarkup('file'));
    expect(iconMarkup('toString')).toBe(iconMarkup('file'));
    expect(iconMarkup('book')).not.toBe(iconMarkup('file'));
    const svg = createIcon('search');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('stroke-width')).toBe('1.6');
    expect(svg.querySelector('circle')!.getAttribute('r')).toBe('6.5');
  });
});
