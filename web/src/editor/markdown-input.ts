// The draft's text field: a CodeMirror view, which lays out only the lines near the view, so a
// key costs the same at the start of a 5 MB document as at the end of a small one. It brings
// undo and redo (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y), Tab and Shift+Tab indenting (Escape then Tab
// still leaves the field), and find and replace (Ctrl+H); Ctrl+B and Ctrl+I wrap the selection
// in strong and emphasis markers. Every text it holds has LF line ends: CodeMirror splits on
// CR LF, CR and LF alike and joins with LF, the form the save expects (the file keeps its own
// line ends on disk).
import { Compartment, EditorSelection, EditorState, type ChangeSpec } from '@codemirror/state';
import { EditorView, drawSelection, highlightSpecialChars, keymap, type Command, type KeyBinding } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from '@codemirror/commands';
import { openSearchPanel, search, searchKeymap } from '@codemirror/search';

/** CodeMirror's own texts (the find and replace panel, announcements) in Portuguese. */
export const PHRASES: Record<string, string> = {
  Find: 'Localizar',
  Replace: 'Substituir',
  next: 'próxima',
  previous: 'anterior',
  all: 'todas',
  'match case': 'diferenciar maiúsculas',
  regexp: 'expressão regular',
  'by word': 'palavra inteira',
  replace: 'substituir',
  'replace all': 'substituir todas',
  close: 'fechar',
  'current match': 'ocorrência atual',
  'on line': 'na linha',
  'replaced $ matches': '$ ocorrências substituídas',
  'replaced match on line $': 'ocorrência substituída na linha $',
  'Go to line': 'Ir para a linha',
  go: 'ir',
  'Control character': 'Caractere de controle',
  'Selection deleted': 'Seleção apagada',
};

/** Keys the window uses for itself: the field leaves them alone. */
const WINDOW_KEYS = new Set(['Alt-ArrowLeft', 'Alt-ArrowRight', 'Mod-f', 'Mod-i']);
const withoutWindowKeys = (bindings: readonly KeyBinding[]) => bindings.filter((binding) => !WINDOW_KEYS.has(binding.key ?? ''));

/**
 * Wraps each selection in `marker` (an empty one gets the pair with the caret between), or
 * takes the markers away again when the selection already sits between them.
 */
export function wrapWith(marker: string): Command {
  return (view) => {
    if (view.state.readOnly) return false;
    const { state } = view;
    const size = marker.length;
    const transaction = state.changeByRange((range) => {
      const before = state.sliceDoc(range.from - size, range.from);
      const after = state.sliceDoc(range.to, range.to + size);
      if (before === marker && after === marker && !range.empty) {
        const changes: ChangeSpec[] = [{ from: range.from - size, to: range.from }, { from: range.to, to: range.to + size }];
        return { changes, range: EditorSelection.range(range.from - size, range.to - size) };
      }
      const changes: ChangeSpec[] = [{ from: range.from, insert: marker }, { from: range.to, insert: marker }];
      return { changes, range: EditorSelection.range(range.from + size, range.to + size) };
    });
    view.dispatch(state.update(transaction, { scrollIntoView: true, userEvent: 'input' }));
    return true;
  };
}

const markdownKeys: readonly KeyBinding[] = [
  { key: 'Mod-b', run: wrapWith('**'), preventDefault: true },
  { key: 'Mod-i', run: wrapWith('*'), preventDefault: true },
  { key: 'Mod-h', run: openSearchPanel, preventDefault: true },
];

export interface MarkdownInputOptions {
  parent: HTMLElement;
  /** After every change of the text (typing, pasting, undo, indenting, replacing). */
  onChange(): void;
}

/** The field's view. Its text is replaced with `setText` and read through `view.state`. */
export class MarkdownInput {
  readonly view: EditorView;
  private readonly readOnly = new Compartment();

  constructor(private readonly options: MarkdownInputOptions) {
    this.view = new EditorView({ parent: options.parent, state: this.createState('') });
  }

  /** A new text with an empty history, the caret at its start and the view at its top. */
  setText(text: string): void {
    this.view.setState(this.createState(text));
  }

  /** Replaces the whole text as one edit: undoable, and reported like typing. */
  replaceAll(text: string): void {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
  }

  private createState(text: string): EditorState {
    return EditorState.create({
      doc: text,
      extensions: [
        EditorState.phrases.of(PHRASES),
        history(),
        drawSelection(),
        highlightSpecialChars(),
        EditorView.lineWrapping,
        search({ top: true }),
        this.readOnly.of(EditorState.readOnly.of(false)),
        keymap.of([...markdownKeys, indentWithTab, ...withoutWindowKeys(searchKeymap), ...historyKeymap, ...withoutWindowKeys(defaultKeymap)]),
        EditorView.contentAttributes.of({
          id: 'editor-input',
          'aria-label': 'Editar Markdown',
          'aria-multiline': 'true',
          spellcheck: 'false',
          autocapitalize: 'off',
          autocorrect: 'off',
          autocomplete: 'off',
        }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) this.options.onChange();
        }),
      ],
    });
  }

  /**
   * Undoes (or redoes) through the field's own history, as Ctrl+Z does, when the field holds
   * the focus; false otherwise (another text field of the window is meant).
   */
  stepHistory(command: 'undo' | 'redo'): boolean {
    if (!this.view.hasFocus) return false;
    (command === 'undo' ? undo : redo)(this.view);
    return true;
  }

  setReadOnly(readOnly: boolean): void {
    if (this.view.state.readOnly === readOnly) return;
    this.view.dispatch({ effects: this.readOnly.reconfigure(EditorState.readOnly.of(readOnly)) });
  }

  /** Selects [from, to] and brings it to the middle of the view. */
  select(from: number, to: number, focus: boolean): void {
    if (focus) this.view.focus();
    this.view.dispatch({
      selection: EditorSelection.range(from, to),
      effects: EditorView.scrollIntoView(from, { y: 'center' }),
    });
  }
}
