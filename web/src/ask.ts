// Asking the user through one of the page's confirmation dialogs.

/**
 * Opens `dialog` modally and resolves with the answer of the first button clicked, or with
 * `escapeAnswer` when the user presses Escape. The button that gives `escapeAnswer` has the
 * focus, so the safe choice is the default. Every handler is removed before resolving.
 */
export function ask<A extends string>(
  dialog: HTMLDialogElement,
  answers: ReadonlyArray<readonly [HTMLButtonElement, A]>,
  escapeAnswer: A,
): Promise<A> {
  return new Promise<A>((resolve) => {
    const cleanups: Array<() => void> = [];
    const finish = (answer: A) => {
      for (const cleanup of cleanups) cleanup();
      dialog.close();
      resolve(answer);
    };
    const listen = <K extends keyof HTMLElementEventMap>(target: HTMLElement, type: K, handler: (event: HTMLElementEventMap[K]) => void) => {
      target.addEventListener(type, handler);
      cleanups.push(() => target.removeEventListener(type, handler));
    };
    for (const [button, answer] of answers) listen(button, 'click', () => finish(answer));
    listen(dialog, 'cancel', (event) => {
      event.preventDefault();
      finish(escapeAnswer);
    });
    dialog.showModal();
    answers.find(([, answer]) => answer === escapeAnswer)?.[0].focus();
  });
}
