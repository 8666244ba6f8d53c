// The About dialog: the maker and its channels, opened in the default browser by the native
// side (the page itself never navigates).
import type { NativeBridge } from '../bridge/types';
import type { AboutPanel } from '../panels';
import { makerLogoMarkup } from '../skeleton/icons';
import { cycleFocus, dialogHeading, element, failureText } from './dialog-parts';
import { MAKER } from './maker';

export const LINK_FAILED = 'Não foi possível abrir o link.';

export interface AboutDialogOptions {
  bridge: Pick<NativeBridge, 'openExternal'>;
  app: HTMLElement;
  /** Also told of a channel that could not be opened (the toast). */
  onError: (message: string) => void;
}

export class AboutDialog implements AboutPanel {
  readonly dialog: HTMLDialogElement;
  private opener: HTMLElement | null = null;
  private readonly closeButton: HTMLButtonElement;
  private readonly errorLine: HTMLElement;
  private readonly links: HTMLAnchorElement[];

  constructor(private readonly options: AboutDialogOptions) {
    const doc = options.app.ownerDocument;
    const { heading, close } = dialogHeading(doc, 'about-title', 'Sobre o Velinor', 'about-close', 'Fechar Sobre');
    this.closeButton = close;
    const logo = element(doc, 'span', { class: 'about-logo' });
    logo.innerHTML = makerLogoMarkup();
    this.links = MAKER.channels.map((channel) =>
      element(
        doc,
        'a',
        { href: channel.url, 'data-channel': channel.id, target: '_blank', rel: 'noopener noreferrer' },
        channel.name,
        element(doc, 'span', { 'aria-hidden': 'true' }, '↗'),
      ),
    );
    this.errorLine = element(doc, 'p', { id: 'about-error', class: 'integration-error', role: 'alert', hidden: '' });
    this.dialog = element(
      doc,
      'dialog',
      { id: 'about-dialog', class: 'settings-dialog about-dialog', 'aria-labelledby': 'about-title' },
      heading,
      element(
        doc,
        'div',
        { class: 'about-identity' },
        logo,
        element(doc, 'div', {}, element(doc, 'strong', {}, MAKER.name), element(doc, 'span', {}, MAKER.role)),
      ),
      element(doc, 'p', {}, MAKER.summary),
      element(doc, 'nav', { class: 'about-links', 'aria-label': 'Canais da Marvena' }, ...this.links),
      this.errorLine,
      element(doc, 'p', { class: 'about-email' }, 'E-mail comercial: ', element(doc, 'span', {}, MAKER.email)),
    );
    options.app.append(this.dialog);

    close.addEventListener('click', () => this.close());
    this.dialog.addEventListener('close', () => {
      const opener = this.opener;
      this.opener = null;
      opener?.focus();
    });
    for (const link of this.links) {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        void this.openChannel(link.dataset.channel ?? '');
      });
      link.addEventListener('auxclick', (event) => event.preventDefault());
    }
    cycleFocus(this.dialog, () => [this.closeButton, ...this.links]);
  }

  get isOpen(): boolean {
    return this.dialog.open;
  }

  open(opener: HTMLElement): void {
    if (this.dialog.open) return;
    this.opener = opener;
    this.errorLine.hidden = true;
    this.dialog.showModal();
    this.closeButton.focus();
  }

  close(): void {
    if (this.dialog.open) this.dialog.close();
  }

  private async openChannel(id: string): Promise<void> {
    // The address comes from the channel table, never from the link the page may have had
    // changed under it.
    const channel = MAKER.channels.find((c) => c.id === id);
    if (channel === undefined) return;
    try {
      await this.options.bridge.openExternal(channel.url);
    } catch (reason) {
      const message = failureText(reason, LINK_FAILED);
      this.errorLine.textContent = message;
      this.errorLine.hidden = false;
      this.options.onError(message);
    }
  }
}
