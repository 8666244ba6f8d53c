// DocumentEditor: the plain-text Markdown editor with its live preview that takes the reading
// area's place in edit mode. It keeps the draft (only in its text field), knows whether it
// differs from the last saved text, and tells the shell about edits, saves, leaving and links.
// Saving itself is the shell's business (EditSession).
import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { DocumentPayload, NativeBridge } from '../bridge/types';
import { HEADING_ID_PREFIX } from '../sanitize';
import type { EditorCallbacks, EditorPanel, SearchResult } from '../panels';
import { findInDraft, normalizeNewlines, type DraftMatch } from './draft-text';
import { EditorPreview, PREVIEW_ID_PREFIX, type PreviewRenderer } from './editor-preview';
import { MarkdownInput } from './markdown-input';
import { countTextWords, wordsLabel } from './word-count';

export const STATE_SAVING = 'Salvando…';
export const STATE_DIRTY = 'Alterações pendentes';
export const STATE_CLEAN = 'Sem alterações';

export type EditorTab = 'editor' | 'preview';

const MARKUP = `
<div class="editor-toolbar">
  <button id="save-document" class="button primary" type="button" title="Salvar (Ctrl+S)">Salvar</button>
  <button id="exit-edit" class="button" type="button">Voltar à leitura</button>
  <span id="editor-words"></span>
  <span id="editor-state" role="status" aria-live="polite" data-dirty="false">Sem alterações</span>
  <span id="editor-disk-notice" class="editor-disk-notice" role="status" aria-live="polite" hidden></span>
</div>
<div class="editor-tabs" role="tablist" aria-label="Visualização da edição">
  <button id="editor-tab-editor" role="tab" type="button" aria-controls="editor-text-panel" aria-selected="true">Editor</button>
  <button id="editor-tab-preview" role="tab" type="button" aria-controls="editor-preview-panel" aria-selected="false" tabindex="-1">Prévia</button>
</div>
<div class="editor-panes">
  <section id="editor-text-panel" class="editor-panel editor-text-panel" role="tabpanel" aria-labelledby="editor-tab-editor" data-active="true">
    <span class="editor-pane-label" aria-hidden="true">Markdown</span>
  </section>
  <section id="editor-preview-panel" class="editor-panel editor-preview-panel" role="tabpanel" aria-labelledby="editor-tab-preview" data-active="false" tabindex="0">
    <div class="editor-preview-heading"><span class="editor-pane-label">Prévia</span><span id="editor-preview-status" role="status" aria-live="polite"></span></div>
    <div class="editor-preview-scroll"><article id="editor-preview" class="markdown-body" aria-label="Prévia do Markdown"></article></div>
  </section>
</div>`;

export interface DocumentEditorOptions {
  bridge: Pick<NativeBridge, 'readImage'>;
  callbacks: EditorCallbacks;
  /** The preview's own renderer, separate from the reading view's. */
  renderer: PreviewRenderer;
  /** The document that will hold the panel. */
  document?: Document;
}

export class DocumentEditor implements EditorPanel {
  readonly root: HTMLElement;
  private readonly input: MarkdownInput;
  private readonly words: HTMLElement;
  private readonly saveButton: HTMLButtonElement;
  private readonly exitButton: HTMLButtonElement;
  private readonly state: HTMLElement;
  private readonly tabs: Record<EditorTab, HTMLButtonElement>;
  private readonly panels: Record<EditorTab, HTMLElement>;
  private readonly article: HTMLElement;
  private readonly previewScroll: HTMLElement;
  private readonly preview: EditorPreview;
  private readonly callbacks: EditorCallbacks;

  private readonly diskNotice: HTMLElement;
  private baseline = '';
  /** The baseline as the field holds it: comparing with it is cheap when nothing changed. */
  private baselineText: Text | null = null;
  /** The draft as a string, made at most once per edit and only when asked for (it may be large). */
  private draft: string | null = null;
  private dirtyNow: boolean | null = null;
  private path = '';
  private workspaceId = 0;
  private saving = false;
  private locked = false;
  private query = '';
  private matches: DraftMatch[] = [];
  private matchIndex = -1;
  private truncated = false;

  constructor(options: DocumentEditorOptions) {
    const doc = options.document ?? document;
    this.callbacks = options.callbacks;
    this.root = doc.createElement('section');
    this.root.className = 'document-editor';
    this.root.setAttribute('aria-label', 'Edição do documento');
    this.root.hidden = true;
    this.root.innerHTML = MARKUP;
    const byId = <T extends HTMLElement>(id: string) => this.root.querySelector<T>(`#${id}`)!;
    this.saveButton = byId<HTMLButtonElement>('save-document');
    this.exitButton = byId<HTMLButtonElement>('exit-edit');
    this.state = byId('editor-state');
    this.words = byId('editor-words');
    this.diskNotice = byId('editor-disk-notice');
    this.tabs = { editor: byId('editor-tab-editor'), preview: byId('editor-tab-preview') };
    this.panels = { editor: byId('editor-text-panel'), preview: byId('editor-preview-panel') };
    this.input = new MarkdownInput({ parent: this.panels.editor, onChange: () => this.onInput() });
    this.article = byId('editor-preview');
    this.previewScroll = this.root.querySelector<HTMLElement>('.editor-preview-scroll')!;
    this.preview = new EditorPreview({
      article: this.article,
      status: byId('editor-preview-status'),
      renderer: options.renderer,
      bridge: options.bridge,
      isShown: () => !this.root.hidden,
      caret: () => this.view.state.selection.main.head,
    });
    this.bind();
    this.refresh();
  }

  /** The draft's field (CodeMirror's view): its state holds the text, the selection, the history. */
  get view(): EditorView {
    return this.input.view;
  }

  /** The draft, newline-normalised. */
  get content(): string {
    this.draft ??= this.view.state.doc.toString();
    return this.draft;
  }

  /** Whether the draft differs from the baseline; worked out at most once per edit. */
  get dirty(): boolean {
    if (this.dirtyNow === null) {
      const text = this.view.state.doc;
      const baseline = this.baselineText;
      this.dirtyNow = baseline === null || (text.length !== baseline.length || !text.eq(baseline));
    }
    return this.dirtyNow;
  }

  get searchResult(): SearchResult {
    return { count: this.matches.length, position: this.matchIndex + 1, truncated: this.truncated };
  }

  open(document: DocumentPayload, workspaceId: number): void {
    this.close();
    this.path = document.path;
    this.workspaceId = workspaceId;
    this.setDraft(normalizeNewlines(document.content));
    this.baseline = this.content;
    this.baselineText = this.view.state.doc;
    this.dirtyNow = false;
    this.selectTab('editor');
    this.root.hidden = false;
    this.view.requestMeasure();
    this.refresh();
    this.showWords();
    this.preview.open(this.path, this.workspaceId, () => this.content);
  }

  recover(text: string): void {
    this.input.replaceAll(normalizeNewlines(text));
  }

  /** A change made on disk to the document being edited; null clears it. The draft stays. */
  setNotice(text: string | null): void {
    this.diskNotice.textContent = text ?? '';
    this.diskNotice.hidden = text === null;
  }

  close(): void {
    this.setNotice(null);
    this.root.hidden = true;
    this.preview.close();
    this.path = '';
    this.workspaceId = 0;
    this.baseline = '';
    this.setDraft('');
    this.baselineText = this.view.state.doc;
    this.dirtyNow = false;
    this.words.textContent = '';
    this.clearSearch();
    this.saving = false;
    this.locked = false;
    this.refresh();
  }

  markSaved(text: string): void {
    // What is on disk now is this text: an earlier change there is settled.
    this.setNotice(null);
    this.baseline = normalizeNewlines(text);
    // Usually the draft as it still is: then the field's own text serves as the baseline.
    this.baselineText = this.baseline === this.content ? this.view.state.doc : this.view.state.toText(this.baseline);
    this.dirtyNow = null;
    this.refresh();
  }

  setSaving(saving: boolean): void {
    this.saving = saving;
    this.refresh();
  }

  setLocked(locked: boolean): void {
    this.locked = locked;
    this.refresh();
  }

  setZoom(zoom: number): void {
    this.view.dom.style.fontSize = `${(14 * zoom) / 100}px`;
    this.article.style.fontSize = `${(17 * zoom) / 100}px`;
    this.view.requestMeasure();
  }

  stepHistory(command: 'undo' | 'redo'): boolean {
    return this.input.stepHistory(command);
  }

  focus(): void {
    this.selectTab('editor');
    this.view.focus();
  }

  selectTab(name: EditorTab): void {
    for (const tab of ['editor', 'preview'] as const) {
      const selected = tab === name;
      this.tabs[tab].setAttribute('aria-selected', String(selected));
      this.tabs[tab].tabIndex = selected ? 0 : -1;
      this.panels[tab].dataset.active = String(selected);
    }
    if (name === 'editor') this.view.requestMeasure();
  }

  scrollToAnchor(anchor: string): void {
    this.selectTab('preview');
    const wanted = [`${PREVIEW_ID_PREFIX}${HEADING_ID_PREFIX}${anchor}`, `${PREVIEW_ID_PREFIX}user-content-${anchor}`];
    const target = [...this.article.querySelectorAll<HTMLElement>('[id]')].find((element) => wanted.includes(element.id));
    if (target === undefined) {
      if (anchor === '') this.previewScroll.scrollTop = 0;
      return;
    }
    for (let node = target.parentElement; node !== null && node !== this.article; node = node.parentElement) {
      if (node instanceof HTMLDetailsElement) node.open = true;
    }
    target.scrollIntoView({ block: 'start' });
  }

  find(query: string): SearchResult {
    const changed = query !== this.query;
    this.query = query;
    this.collectMatches();
    if (this.matches.length > 0) {
      this.matchIndex = 0;
      this.selectTab('editor');
      // The find field keeps the focus while the user types the query.
      if (changed) this.showMatch(false);
    }
    return this.searchResult;
  }

  moveSearch(step: 1 | -1): SearchResult {
    const count = this.matches.length;
    if (count === 0) return this.searchResult;
    if (this.matchIndex < 0) this.matchIndex = step === 1 ? 0 : count - 1;
    else this.matchIndex = (this.matchIndex + step + count) % count;
    this.showMatch(true);
    return this.searchResult;
  }

  private collectMatches(): void {
    const found = findInDraft(this.content, this.query);
    this.matches = found.matches;
    this.truncated = found.truncated;
    this.matchIndex = -1;
  }

  private clearSearch(): void {
    this.query = '';
    this.matches = [];
    this.matchIndex = -1;
    this.truncated = false;
  }

  private showMatch(focus: boolean): void {
    const match = this.matches[this.matchIndex];
    if (match === undefined) return;
    this.selectTab('editor');
    this.input.select(match.start, match.end, focus);
  }

  private setDraft(text: string): void {
    this.input.setText(text);
    this.draft = text;
    this.dirtyNow = null;
  }

  // Runs on every keystroke: only what changed is written, so typing costs no extra layout.
  private refresh(): void {
    const dirty = this.dirty;
    setIfChanged(this.saveButton, 'disabled', !dirty || this.saving || this.locked);
    setIfChanged(this.exitButton, 'disabled', this.locked);
    this.input.setReadOnly(this.locked);
    setIfChanged(this.state, 'textContent', this.saving ? STATE_SAVING : dirty ? STATE_DIRTY : STATE_CLEAN);
    if (this.state.dataset.dirty !== String(dirty)) this.state.dataset.dirty = String(dirty);
  }

  private showWords(): void {
    setIfChanged(this.words, 'textContent', wordsLabel(countTextWords(this.view.state.doc)));
  }

  private onInput(): void {
    this.draft = null;
    this.dirtyNow = null;
    this.refresh();
    this.showWords();
    if (this.query !== '') this.collectMatches();
    this.preview.schedule(() => this.content);
    this.callbacks.onChange();
  }

  private bind(): void {
    this.saveButton.addEventListener('click', () => {
      if (!this.saveButton.disabled) this.callbacks.onSave();
    });
    this.exitButton.addEventListener('click', () => {
      if (!this.locked) this.callbacks.onRead();
    });
    for (const tab of ['editor', 'preview'] as const) {
      this.tabs[tab].addEventListener('click', () => this.selectTab(tab));
      this.tabs[tab].addEventListener('keydown', (event) => this.onTabKey(event, tab));
    }
    this.article.addEventListener('click', (event) => {
      const link = event.target instanceof Element ? event.target.closest('a') : null;
      if (link === null) return;
      event.preventDefault();
      const href = link.getAttribute('href');
      if (!this.locked && href !== null && href !== '') this.callbacks.onFollow(href);
    });
    this.panels.preview.addEventListener('auxclick', (event) => {
      if (event.button === 1) event.preventDefault();
    });
    this.panels.preview.addEventListener('mousedown', (event) => {
      // Middle-button autoscroll and paste never start inside the preview.
      if (event.button === 1) event.preventDefault();
    });
  }

  private onTabKey(event: KeyboardEvent, tab: EditorTab): void {
    let next: EditorTab;
    switch (event.key) {
      case 'ArrowLeft':
      case 'ArrowRight':
        next = tab === 'editor' ? 'preview' : 'editor';
        break;
      case 'Home':
        next = 'editor';
        break;
      case 'End':
        next = 'preview';
        break;
      default:
        return;
    }
    event.preventDefault();
    this.selectTab(next);
    this.tabs[next].focus();
  }
}

function setIfChanged<T extends object, K extends keyof T>(target: T, key: K, value: T[K]): void {
  if (target[key] !== value) target[key] = value;
}
