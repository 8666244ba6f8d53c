// NavigationHistory: the back/forward list of the places the reader has been, one entry per
// document or anchor visited, each with where the reader was in it when leaving it. Lives in
// the page only and has no size limit.
import type { ReadingPlace } from './reading-place';

export interface HistoryEntry {
  /** Workspace-relative path of the document, as its payload gives it. */
  path: string;
  /** Decoded slug or element name; empty for the top of the document. */
  anchor: string;
  /** Where the reader was when leaving the entry; coming back returns there rather than to the anchor. */
  place?: ReadingPlace | undefined;
}

export class NavigationHistory {
  private entries: HistoryEntry[] = [];
  private index = -1;

  get canBack(): boolean {
    return this.index > 0;
  }

  get canForward(): boolean {
    return this.index >= 0 && this.index < this.entries.length - 1;
  }

  reset(): void {
    this.entries = [];
    this.index = -1;
  }

  /** Records a visit; repeating the current entry records nothing. Drops the forward entries. */
  push(entry: HistoryEntry): void {
    const here = this.entries[this.index];
    if (here !== undefined && here.path === entry.path && here.anchor === entry.anchor) return;
    this.entries.splice(this.index + 1);
    this.entries.push({ path: entry.path, anchor: entry.anchor });
    this.index = this.entries.length - 1;
  }

  /** Keeps where the reader is in the current entry, for coming back to it. */
  remember(place: ReadingPlace | null): void {
    const here = this.entries[this.index];
    if (here !== undefined) here.place = place ?? undefined;
  }

  /** The entry `step` away from the current one, without moving. */
  peek(step: number): HistoryEntry | undefined {
    const target = this.index + step;
    return target >= 0 && target < this.entries.length ? this.entries[target] : undefined;
  }

  /** Moves `step` entries and returns the entry reached; outside the list nothing changes. */
  move(step: number): HistoryEntry | undefined {
    const entry = this.peek(step);
    if (entry !== undefined) this.index += step;
    return entry;
  }
}

/**
 * What showing a document does to the history: `true` adds it, `false` leaves the history as
 * it is, and a function runs the moment the document is shown. Going back or forward moves
 * the history then, so that a next step from the document just shown is taken at once, not
 * only once the whole of it has loaded.
 */
export type HistoryChange = boolean | (() => void);
