// The window skeleton: the fixed structure that replaces the content of #app at start. Its
// ids are its interface; nothing is removed later, only shown, hidden, enabled, disabled or
// given new text.
import { iconMarkup, makerLogoMarkup, settingsIconMarkup, type IconName } from './icons';

/** Every element id of the skeleton with its tag, so lookups are typed and checked. */
export const SKELETON_IDS = {
  brand: 'a',
  'open-file': 'button',
  'open-folder': 'button',
  'open-recent': 'button',
  'recent-menu': 'div',
  settings: 'button',
  'toggle-sidebar': 'button',
  'workspace-name': 'span',
  back: 'button',
  forward: 'button',
  'document-path': 'span',
  'edit-document': 'button',
  'print-document': 'button',
  reload: 'button',
  find: 'button',
  'toggle-source': 'button',
  'toggle-outline': 'button',
  layout: 'main',
  sidebar: 'aside',
  'file-tree': 'nav',
  'find-bar': 'form',
  'find-input': 'input',
  'find-count': 'output',
  'find-prev': 'button',
  'find-next': 'button',
  'find-close': 'button',
  'reader-scroll': 'div',
  welcome: 'section',
  'welcome-file': 'button',
  'welcome-folder': 'button',
  'recent-welcome': 'section',
  'recent-welcome-list': 'ul',
  'about-welcome': 'button',
  document: 'article',
  source: 'pre',
  loading: 'div',
  outline: 'aside',
  'outline-close': 'button',
  'outline-links': 'nav',
  'status-text': 'span',
  'about-footer': 'button',
  theme: 'select',
  'zoom-out': 'button',
  'zoom-reset': 'button',
  'zoom-in': 'button',
  'app-version': 'span',
  'unsaved-dialog': 'dialog',
  'unsaved-title': 'h2',
  'unsaved-description': 'p',
  'unsaved-cancel': 'button',
  'unsaved-discard': 'button',
  'unsaved-save': 'button',
  'conflict-dialog': 'dialog',
  'conflict-title': 'h2',
  'conflict-description': 'p',
  'conflict-continue': 'button',
  'conflict-reload': 'button',
  'conflict-save-as': 'button',
  'missing-dialog': 'dialog',
  'missing-title': 'h2',
  'missing-description': 'p',
  'missing-continue': 'button',
  'missing-save-as': 'button',
  'recovery-dialog': 'dialog',
  'recovery-title': 'h2',
  'recovery-description': 'p',
  'recovery-later': 'button',
  'recovery-discard': 'button',
  'recovery-restore': 'button',
  toast: 'div',
  'toast-text': 'span',
  'toast-close': 'button',
  'drop-overlay': 'div',
} as const satisfies Record<string, keyof HTMLElementTagNameMap>;

export type SkeletonId = keyof typeof SKELETON_IDS;
export type SkeletonElements = {
  readonly [K in SkeletonId]: HTMLElementTagNameMap[(typeof SKELETON_IDS)[K]];
};

export const APP_VERSION = '1.0.0';

const icon = (name: IconName) => iconMarkup(name);

/** An icon button: its title and its aria-label carry the same label. */
function iconButton(id: string, label: string, iconName: IconName, extra = ''): string {
  const attributes = extra === '' ? '' : ` ${extra}`;
  return `<button id="${id}" class="icon-button" type="button" title="${label}" aria-label="${label}"${attributes}>${icon(iconName)}</button>`;
}

const HEADER = `
<header class="app-header">
  <a id="brand" class="brand" href="#" aria-label="Velinor — início">
    <span class="brand-icon">${icon('book')}</span>
    <span class="brand-copy"><span class="brand-name">Veli<span class="brand-light">nor</span></span><small>SEU ESPAÇO DE LEITURA</small></span>
  </a>
  <div class="header-actions">
    <button id="open-file" class="button" type="button">${icon('file')}<span>Abrir arquivo</span><kbd>Ctrl O</kbd></button>
    <button id="open-folder" class="button primary" type="button">${icon('folder')}<span>Abrir pasta</span></button>
    <div class="recent-anchor">
      ${iconButton('open-recent', 'Pastas recentes', 'list', 'aria-haspopup="menu" aria-expanded="false" aria-controls="recent-menu"')}
      <div id="recent-menu" class="recent-menu" role="menu" aria-label="Pastas recentes" hidden></div>
    </div>
    <button id="settings" class="icon-button" type="button" title="Configurações" aria-label="Configurações" aria-haspopup="dialog">${settingsIconMarkup()}</button>
  </div>
</header>`;

const WORKSPACE_BAR = `
<div class="workspace-bar">
  <div class="workspace-name">
    ${iconButton('toggle-sidebar', 'Mostrar ou ocultar arquivos', 'sidebar', 'aria-expanded="true"')}
    <span id="workspace-name">Minha documentação</span>
  </div>
  <div class="document-actions">
    ${iconButton('back', 'Voltar (Alt+←)', 'back', 'disabled')}
    ${iconButton('forward', 'Avançar (Alt+→)', 'forward', 'disabled')}
    <span class="separator"></span>
    <span id="document-path">Nenhum documento aberto</span>
    <span class="toolbar-spacer"></span>
    <button id="edit-document" class="button edit-button" type="button" disabled>Editar</button>
    ${iconButton('print-document', 'Imprimir (Ctrl+P)', 'print', 'disabled')}
    ${iconButton('reload', 'Recarregar documento e arquivos (F5)', 'refresh', 'disabled')}
    ${iconButton('find', 'Buscar no documento (Ctrl+F)', 'search', 'disabled')}
    ${iconButton('toggle-source', 'Ver Markdown original', 'code', 'aria-pressed="false" disabled')}
    ${iconButton('toggle-outline', 'Mostrar ou ocultar índice', 'list', 'aria-expanded="false" disabled')}
  </div>
</div>`;

const WELCOME = `
<section id="welcome" class="welcome">
  <div class="welcome-book">${icon('book')}</div>
  <span class="eyebrow">DOCUMENTAÇÃO, COM CLAREZA</span>
  <h1>Uma boa leitura<br>começa por aqui.</h1>
  <p>Abra um arquivo Markdown ou explore uma pasta.<br>Sua documentação, organizada e fácil de ler.</p>
  <div class="welcome-actions">
    <button id="welcome-file" class="button primary" type="button">${icon('file')}Abrir arquivo <span aria-hidden="true">↗</span></button>
    <button id="welcome-folder" class="button" type="button">${icon('folder')}Explorar pasta</button>
  </div>
  <section id="recent-welcome" class="recent-welcome" aria-labelledby="recent-welcome-title" hidden>
    <h2 id="recent-welcome-title">Pastas recentes</h2>
    <ul id="recent-welcome-list"></ul>
  </section>
  <div class="drop-hint">${icon('file')}<span>Ou arraste um arquivo <strong>.md</strong> ou uma pasta para cá</span></div>
  <div class="welcome-features"><span>Sem cadastro</span><span>Funciona offline</span><span>Seus arquivos ficam com você</span></div>
  <div class="welcome-credit">
    <span class="welcome-credit-logo">${makerLogoMarkup()}</span>
    <span>Desenvolvido pela <strong>Marvena Consultoria</strong></span>
    <button id="about-welcome" type="button">Conheça a Marvena</button>
  </div>
</section>`;

const MAIN = `
<main id="layout" class="layout">
  <aside id="sidebar" class="sidebar">
    <div class="section-label">ARQUIVOS</div>
    <nav id="file-tree" aria-label="Arquivos da pasta"><p class="sidebar-empty">Abra uma pasta para explorar sua documentação.</p></nav>
    <div class="sidebar-bottom"><span class="local-indicator"></span>Leitura local<span>Leitura</span></div>
  </aside>
  <section class="reader" aria-label="Leitura do documento">
    <form id="find-bar" class="find-bar" role="search" hidden>
      <label for="find-input">${icon('search')}<span class="sr-only">Buscar no documento</span></label>
      <input id="find-input" type="search" placeholder="Buscar neste documento…" autocomplete="off" maxlength="200">
      <output id="find-count" aria-live="polite"></output>
      ${iconButton('find-prev', 'Ocorrência anterior', 'back')}
      ${iconButton('find-next', 'Próxima ocorrência', 'forward')}
      ${iconButton('find-close', 'Fechar busca (Esc)', 'close')}
    </form>
    <div id="reader-scroll" class="reader-scroll" tabindex="0">
      ${WELCOME}
      <article id="document" class="markdown-body" hidden></article>
      <pre id="source" class="source-view" tabindex="0" aria-label="Markdown original, somente leitura" hidden></pre>
      <div id="loading" class="loading" role="status" hidden><span class="spinner"></span>Formatando documento…</div>
    </div>
  </section>
  <aside id="outline" class="outline" hidden>
    <div class="outline-heading"><span class="section-label">NESTE DOCUMENTO</span>${iconButton('outline-close', 'Fechar índice', 'close')}</div>
    <nav id="outline-links" aria-label="Índice de títulos"></nav>
  </aside>
</main>`;

const STATUS_BAR = `
<footer class="status-bar">
  <span id="status-text">Pronto para ler</span>
  <div class="status-controls">
    <button id="about-footer" class="footer-brand" type="button" aria-label="Sobre a Marvena Consultoria" title="Desenvolvido pela Marvena Consultoria">${makerLogoMarkup()}<span>Marvena</span></button>
    <span class="separator" aria-hidden="true"></span>
    <label class="theme-label" for="theme">Tema</label>
    <select id="theme" aria-label="Tema"><option value="system">Sistema</option><option value="light">Claro</option><option value="dark">Escuro</option></select>
    <span class="separator"></span>
    <button id="zoom-out" type="button" aria-label="Diminuir zoom">\u2212</button>
    <button id="zoom-reset" type="button" title="Restaurar zoom">100%</button>
    <button id="zoom-in" type="button" aria-label="Aumentar zoom">+</button>
    <span class="separator" aria-hidden="true"></span>
    <span id="app-version" class="app-version" title="Velinor — versão ${APP_VERSION}">v${APP_VERSION}</span>
  </div>
</footer>`;

const OVERLAYS = `
<dialog id="unsaved-dialog" class="settings-dialog edit-dialog" aria-labelledby="unsaved-title" aria-describedby="unsaved-description">
  <h2 id="unsaved-title">Salvar alterações?</h2>
  <p id="unsaved-description">Este documento tem alterações não salvas. Escolha como continuar.</p>
  <div class="edit-dialog-actions">
    <button id="unsaved-cancel" class="button" type="button">Continuar editando</button>
    <button id="unsaved-discard" class="button" type="button">Descartar</button>
    <button id="unsaved-save" class="button primary" type="button">Salvar</button>
  </div>
</dialog>
<dialog id="conflict-dialog" class="settings-dialog edit-dialog" aria-labelledby="conflict-title" aria-describedby="conflict-description">
  <h2 id="conflict-title">O arquivo mudou no disco</h2>
  <p id="conflict-description">Outro programa ou outra janela alterou este arquivo. Seu rascunho foi preservado. Recarregar exige confirmar o descarte das alterações.</p>
  <div class="edit-dialog-actions">
    <button id="conflict-continue" class="button" type="button">Continuar editando</button>
    <button id="conflict-save-as" class="button" type="button">Salvar como…</button>
    <button id="conflict-reload" class="button primary" type="button">Recarregar do disco</button>
  </div>
</dialog>
<dialog id="missing-dialog" class="settings-dialog edit-dialog" aria-labelledby="missing-title" aria-describedby="missing-description">
  <h2 id="missing-title">O arquivo não está mais lá</h2>
  <p id="missing-description">Outro programa moveu ou removeu este arquivo. Seu rascunho foi preservado: salve-o em outro lugar com Salvar como….</p>
  <div class="edit-dialog-actions">
    <button id="missing-continue" class="button" type="button">Continuar editando</button>
    <button id="missing-save-as" class="button primary" type="button">Salvar como…</button>
  </div>
</dialog>
<dialog id="recovery-dialog" class="settings-dialog edit-dialog" aria-labelledby="recovery-title" aria-describedby="recovery-description">
  <h2 id="recovery-title">Rascunho não salvo</h2>
  <p id="recovery-description"></p>
  <div class="edit-dialog-actions">
    <button id="recovery-later" class="button" type="button">Decidir depois</button>
    <button id="recovery-discard" class="button" type="button">Descartar</button>
    <button id="recovery-restore" class="button primary" type="button">Recuperar rascunho</button>
  </div>
</dialog>
<div id="toast" class="toast" role="alert" hidden><span id="toast-text"></span>${iconButton('toast-close', 'Fechar mensagem', 'close')}</div>
<div id="drop-overlay" class="drop-overlay" hidden><div>${icon('folder')}<strong>Solte para abrir</strong><span>Um arquivo Markdown ou uma pasta de documentação</span></div></div>`;

/** The skeleton's markup: static text only, nothing from outside the page. */
export const SKELETON_MARKUP = HEADER + WORKSPACE_BAR + MAIN + STATUS_BAR + OVERLAYS;

/**
 * Replaces the content of `app` with the window skeleton and returns its elements by id.
 * Throws when an element is missing or has another tag (a fault of this module, not of input).
 */
export function buildSkeleton(app: HTMLElement): SkeletonElements {
  app.innerHTML = SKELETON_MARKUP;
  const elements: Record<string, HTMLElement> = {};
  for (const [id, tag] of Object.entries(SKELETON_IDS)) {
    const element = app.querySelector<HTMLElement>(`[id="${id}"]`);
    if (element === null || element.localName !== tag) {
      throw new Error(`window skeleton: #${id} is not a <${tag}>`);
    }
    elements[id] = element;
  }
  return elements as unknown as SkeletonElements;
}
