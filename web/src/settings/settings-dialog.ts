// The settings dialog: the file manager's "Abrir com Velinor" entry, its state in words and
// the buttons that enable, update or remove it. One native call runs at a time; the dialog
// shows what is going on meanwhile and never offers a button that cannot act.
import type { ContextMenuStatus, NativeBridge } from '../bridge/types';
import { platformTexts, type Platform } from '../platform';
import type { SettingsPanel } from '../panels';
import { cycleFocus, dialogHeading, element, failureText } from './dialog-parts';

export const CHECKING = 'Consultando integração…';
export const SAVING = 'Salvando integração…';
export const REMOVING = 'Removendo integração…';
export const QUERY_FAILED = 'Não foi possível consultar a integração.';
export const ENABLE = 'Ativar';
export const UPDATE = 'Atualizar integração';

const STATUS_TEXT: Record<Exclude<ContextMenuStatus, 'unsupported'>, string> = {
  disabled: 'A integração está desativada.',
  enabled: 'A integração está ativada.',
  needsUpdate: 'A integração precisa ser atualizada para esta cópia do Velinor.',
};

export interface SettingsDialogOptions {
  bridge: Pick<NativeBridge, 'contextMenuStatus' | 'setContextMenuEnabled'>;
  /** The header's settings button: it opens the dialog and gets the focus back. */
  opener: HTMLElement;
  /** Where the dialog element goes. */
  app: HTMLElement;
  platform?: Platform;
}

export class SettingsDialog implements SettingsPanel {
  readonly dialog: HTMLDialogElement;
  status: ContextMenuStatus | null = null;
  busy = false;
  error = '';
  progress = '';

  private readonly close: HTMLButtonElement;
  private readonly statusLine: HTMLElement;
  private readonly errorLine: HTMLElement;
  private readonly enable: HTMLButtonElement;
  private readonly remove: HTMLButtonElement;
  private readonly retry: HTMLButtonElement;
  private readonly unsupportedText: string;

  constructor(private readonly options: SettingsDialogOptions) {
    const doc = options.app.ownerDocument;
    const texts = platformTexts(options.platform);
    this.unsupportedText = texts.unsupported;
    const { heading, close } = dialogHeading(doc, 'settings-title', 'Configurações', 'settings-close', 'Fechar configurações');
    this.close = close;
    this.statusLine = element(doc, 'p', { id: 'context-menu-status', class: 'integration-status', role: 'status' });
    this.errorLine = element(doc, 'p', { id: 'context-menu-error', class: 'integration-error', role: 'alert', hidden: '' });
    const button = (id: string, className: string, label: string) =>
      element(doc, 'button', { id, type: 'button', class: className, hidden: '' }, label);
    this.enable = button('context-menu-enable', 'button primary', ENABLE);
    this.remove = button('context-menu-remove', 'button', 'Remover');
    this.retry = button('context-menu-retry', 'button', 'Tentar novamente');
    const note = texts.integrationNote;
    const section = element(
      doc,
      'section',
      { 'aria-labelledby': 'integration-title' },
      element(doc, 'h3', { id: 'integration-title' }, texts.integrationTitle),
      element(doc, 'p', {}, 'Adicione ', element(doc, 'strong', {}, 'Abrir com Velinor'), ' ao botão direito de arquivos ', element(doc, 'strong', {}, '.md'), ', apenas para seu usuário.'),
      this.statusLine,
      this.errorLine,
      element(doc, 'div', { class: 'integration-actions' }, this.enable, this.remove, this.retry),
      element(doc, 'p', { class: 'settings-note' }, note.before, element(doc, 'strong', {}, note.strong), note.after),
      element(
        doc,
        'p',
        { class: 'settings-note' },
        'O instalador atualiza o aplicativo no mesmo local e mantém o botão direito ligado à instalação atual. Na versão portátil, mantenha a pasta em um local permanente e atualize a integração ao movê-la.',
      ),
    );
    this.dialog = element(doc, 'dialog', { id: 'settings-dialog', class: 'settings-dialog', 'aria-labelledby': 'settings-title' }, heading, section);
    options.app.append(this.dialog);

    options.opener.addEventListener('click', () => this.show());
    close.addEventListener('click', () => this.dialog.close());
    this.dialog.addEventListener('close', () => options.opener.focus());
    this.enable.addEventListener('click', () => void this.run(SAVING, () => options.bridge.setContextMenuEnabled(true)));
    this.remove.addEventListener('click', () => void this.run(REMOVING, () => options.bridge.setContextMenuEnabled(false)));
    this.retry.addEventListener('click', () => void this.refresh());
    cycleFocus(this.dialog, () => this.focusableButtons());
    this.render();
  }

  get isOpen(): boolean {
    return this.dialog.open;
  }

  /** Opens the dialog and asks for the integration's state, unless a call is still running. */
  show(): void {
    if (!this.dialog.open) {
      this.dialog.showModal();
      this.close.focus();
    }
    if (!this.busy) void this.refresh();
  }

  refresh(): Promise<void> {
    return this.run(CHECKING, () => this.options.bridge.contextMenuStatus());
  }

  private async run(progress: string, call: () => Promise<ContextMenuStatus>): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.error = '';
    this.progress = progress;
    this.render();
    try {
      this.status = await call();
    } catch (reason) {
      this.status = null;
      this.error = failureText(reason);
    }
    this.busy = false;
    this.render();
  }

  private render(): void {
    const { status, busy, error } = this;
    this.dialog.setAttribute('aria-busy', String(busy));
    this.statusLine.textContent = busy ? this.progress : this.statusText();
    this.errorLine.textContent = error;
    this.errorLine.hidden = error === '';
    this.enable.hidden = status !== 'disabled' && status !== 'needsUpdate';
    this.enable.textContent = status === 'needsUpdate' ? UPDATE : ENABLE;
    this.remove.hidden = status !== 'enabled' && status !== 'needsUpdate';
    this.retry.hidden = error === '';
    for (const button of [this.enable, this.remove, this.retry]) button.disabled = busy;
    const focused = this.dialog.ownerDocument.activeElement;
    if (this.dialog.open && [this.enable, this.remove, this.retry].some((b) => b === focused && (b.hidden || b.disabled))) {
      this.close.focus();
    }
  }

  private statusText(): string {
    if (this.status === null) return QUERY_FAILED;
    if (this.status === 'unsupported') return this.unsupportedText;
    return STATUS_TEXT[this.status] ?? QUERY_FAILED;
  }

  private focusableButtons(): HTMLElement[] {
    return [this.close, this.enable, this.remove, this.retry].filter((b) => !b.hidden && !b.disabled);
  }
}
