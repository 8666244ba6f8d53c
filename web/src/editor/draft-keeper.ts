// DraftKeeper: hands the unsaved draft to the native side shortly after each pause in typing,
// so that it survives the program's end (the native side writes it to its recovery file), and
// tells it to forget the draft once it is saved, discarded or no longer differs from the file.
import type { NativeBridge } from '../bridge/types';

/** How long after the last keystroke the draft goes to the native side. */
export const KEEP_DELAY_MS = 500;

/** The draft of one document as it is now. */
export interface DraftState {
  workspaceId: number;
  path: string;
  /** The revision of the document the draft is based on. */
  revision: string;
  dirty: boolean;
  /** Read only when the draft is handed on (it may be large). */
  content(): string;
}

type DraftBridge = Pick<NativeBridge, 'keepDraft' | 'discardDraft'>;

export class DraftKeeper {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private latest: DraftState | null = null;
  /** The document whose draft the native side holds, as "workspace:path". */
  private kept: string | null = null;

  constructor(
    private readonly bridge: () => DraftBridge,
    private readonly delayMs = KEEP_DELAY_MS,
  ) {}

  /** The draft changed: hand it on after the pause (or forget it when it matches the file). */
  changed(state: DraftState): void {
    this.latest = state;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.delayMs);
  }

  /** The draft of `workspaceId`/`path` was saved or discarded: nothing is left to keep. */
  forget(workspaceId: number, path: string): void {
    this.cancel();
    const key = keyOf(workspaceId, path);
    if (this.kept === key) this.kept = null;
    // Also when nothing was handed on in this run: the draft may be one recovered from the last.
    void this.bridge().discardDraft(workspaceId, path).catch(() => undefined);
  }

  /** Drops a change not handed on yet (the editor closed without a draft to keep). */
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.latest = null;
  }

  private flush(): void {
    this.timer = null;
    const state = this.latest;
    this.latest = null;
    if (state === null) return;
    const key = keyOf(state.workspaceId, state.path);
    // A failure to keep it is not worth a message while typing: the editor still has the draft.
    if (state.dirty) {
      this.kept = key;
      void this.bridge().keepDraft(state.workspaceId, state.path, state.revision, state.content()).catch(() => undefined);
    } else if (this.kept === key) {
      this.kept = null;
      void this.bridge().discardDraft(state.workspaceId, state.path).catch(() => undefined);
    }
  }
}

function keyOf(workspaceId: number, path: string): string {
  return `${workspaceId}:${path}`;
}
