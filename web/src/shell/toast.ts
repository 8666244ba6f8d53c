// The toast: the one place where the page shows a failure or a message, for ten seconds.

export const GENERIC_FAILURE = 'Não foi possível concluir a operação.';
export const TOAST_MS = 10_000;

/** The text a toast shows for a failure or message of any shape. */
export function messageOf(x: unknown): string {
  if (x instanceof Error) return x.message;
  if (typeof x === 'string') return x;
  if (typeof x === 'object' && x !== null && typeof (x as { message?: unknown }).message === 'string') {
    return (x as { message: string }).message;
  }
  return GENERIC_FAILURE;
}

export class Toast {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly box: HTMLElement,
    private readonly text: HTMLElement,
  ) {}

  /** Shows `x`, replacing any message still shown, and hides it ten seconds later. */
  show(x: unknown): void {
    this.text.textContent = messageOf(x);
    this.box.hidden = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.hide(), TOAST_MS);
  }

  hide(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.box.hidden = true;
  }
}
