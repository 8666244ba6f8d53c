// A stand-in for the editor panel, for the shell's tests that only need edit mode to exist:
// it records what the shell asks of it, and a test sets `dirty`, `content` or the search's
// answers as the real editor would leave them.
import type { EditorPanel, SearchResult } from '../../src/panels';

export class StubEditor implements EditorPanel {
  readonly root = document.createElement('section');
  dirty = false;
  content = '';
  searchResult: SearchResult = { count: 0, position: 0, truncated: false };
  isOpen = false;
  locks: boolean[] = [];
  focused = 0;
  queries: string[] = [];
  steps: number[] = [];

  open(): void {
    this.isOpen = true;
  }
  close(): void {
    this.isOpen = false;
  }
  setLocked(locked: boolean): void {
    this.locks.push(locked);
  }
  focus(): void {
    this.focused += 1;
  }
  scrollToAnchor(): void {}
  find(query: string): SearchResult {
    this.queries.push(query);
    return this.searchResult;
  }
  moveSearch(step: 1 | -1): SearchResult {
    this.steps.push(step);
    return this.searchResult;
  }
  setZoom(): void {}
  markSaved(): void {}
  setSaving(): void {}
}
