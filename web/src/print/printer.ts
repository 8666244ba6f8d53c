// The print button and Ctrl+P: decides whether a print may start now and what it prints (the
// editor's draft while editing, the document read from disk otherwise), keeps the print
// button busy meanwhile, and hands the job to PrintView with the test that tells it whether
// the print is still wanted.
import type { DocumentPayload, Workspace } from '../bridge/types';
import type { EditorPanel, PrintPanel } from '../panels';
import type { PrintJob, PrintValidity } from './print-view';

/** The part of PrintView the printer uses. */
export interface PrintPreparer {
  print(job: PrintJob, isValid: PrintValidity): Promise<void>;
}

/** What the printer reads and sets on the window (ReaderApp provides it). */
export interface PrintHost {
  readonly ui: { readonly 'print-document': HTMLButtonElement };
  readonly current: DocumentPayload | null;
  readonly workspace: Workspace | null;
  readonly editing: boolean;
  readonly selecting: boolean;
  readonly transitioning: boolean;
  readonly activating: number | null;
  readonly printing: boolean;
  /** A print is under way: no second one until printEnded. */
  printStarted(): void;
  printEnded(): void;
  readonly components: { readonly editor?: EditorPanel; readonly settings?: { readonly isOpen: boolean } };
  modalOpen(): boolean;
  notify(x: unknown): void;
}

export class Printer implements PrintPanel {
  constructor(
    private readonly host: PrintHost,
    private readonly view: PrintPreparer,
  ) {}

  printCurrent(): void {
    void this.run();
  }

  /** The print flow; settles when it is over (tests wait for it). */
  async run(): Promise<void> {
    const host = this.host;
    const record = host.current;
    const workspace = host.workspace;
    if (record === null || workspace === null) return;
    if (host.printing || host.selecting || host.transitioning || host.activating !== null) return;
    if (host.modalOpen() || (host.components.settings?.isOpen ?? false)) return;

    const workspaceId = workspace.id;
    const editing = host.editing;
    const editor = host.components.editor;
    const content = editing && editor !== undefined ? editor.content : record.content;
    const isValid = () =>
      host.current === record &&
      host.workspace?.id === workspaceId &&
      host.editing === editing &&
      (!editing || editor?.content === content);

    const button = host.ui['print-document'];
    host.printStarted();
    button.setAttribute('aria-busy', 'true');
    try {
      await this.view.print({ content, path: record.path, workspaceId }, isValid);
    } catch (error) {
      host.notify(error);
    } finally {
      button.setAttribute('aria-busy', 'false');
      host.printEnded();
    }
  }
}
