// A ReaderApp in jsdom over a FakeBridge, with a renderer that converts for real and can be
// held like a bridge operation.
import type { DocumentPayload } from '../../src/bridge/types';
import { parseMarkdown } from '../../src/render/convert';
import { RENDER_CANCELLED } from '../../src/render/messages';
import { convertInParts, type ConvertedPart } from '../../src/render/progressive';
import type { ShellComponents } from '../../src/panels';
import { ReaderApp, type Renderer } from '../../src/shell/reader-app';
import { installDomGaps } from './dom';
import { FakeBridge } from './fake-bridge';

export class FakeRenderer implements Renderer {
  held = false;
  renders: string[] = [];
  /** Workers started ahead (prepare) and released unused (discardPrepared). */
  prepared = 0;
  discarded = 0;

  prepare(): void {
    this.prepared++;
  }

  discardPrepared(): void {
    this.discarded++;
  }
  private pending: { content: string; resolve: (html: string) => void; reject: (e: Error) => void } | null = null;

  render(content: string): Promise<string> {
    this.cancel();
    this.renders.push(content);
    if (!this.held) return Promise.resolve().then(() => parseMarkdown(content));
    return new Promise((resolve, reject) => {
      this.pending = { content, resolve, reject };
    });
  }

  cancel(): void {
    const pending = this.pending;
    this.pending = null;
    pending?.reject(new Error(RENDER_CANCELLED));
  }

  finish(): void {
    const pending = this.pending;
    this.pending = null;
    pending?.resolve(parseMarkdown(pending.content));
  }

  fail(message: string): void {
    const pending = this.pending;
    this.pending = null;
    pending?.reject(new Error(message));
  }
}

/**
 * A renderer that gives documents in parts, cut wherever a cut is allowed, converted for real.
 * Held, it hands over the next parts only when step() says so.
 */
export class PartsRenderer implements Renderer {
  held = false;
  renders: string[] = [];
  private run: {
    parts: ConvertedPart[];
    onPart: (index: number, html: string) => void;
    resolve: () => void;
    reject: (error: Error) => void;
  } | null = null;

  render(content: string): Promise<string> {
    this.cancel();
    this.renders.push(content);
    return Promise.resolve().then(() => parseMarkdown(content));
  }

  renderInParts(content: string, onPart: (index: number, html: string) => void): Promise<void> {
    this.cancel();
    this.renders.push(content);
    const parts: ConvertedPart[] = [];
    convertInParts(content, (part) => parts.push(part), { first: 1, size: 1 });
    return new Promise((resolve, reject) => {
      const run = { parts, onPart, resolve, reject };
      this.run = run;
      if (this.held) return;
      void (async () => {
        while (this.run === run) {
          await new Promise((next) => setTimeout(next, 0));
          if (this.run === run) this.deliver();
        }
      })();
    });
  }

  /** Hands over the next `count` parts of a held render; the one after the last ends it. */
  step(count = 1): void {
    for (let i = 0; i < count; i++) this.deliver();
  }

  /** Parts still to come in the render in flight. */
  get left(): number {
    return this.run?.parts.length ?? 0;
  }

  cancel(): void {
    const run = this.run;
    this.run = null;
    run?.reject(new Error(RENDER_CANCELLED));
  }

  private deliver(): void {
    const run = this.run;
    if (run === null) return;
    const part = run.parts.shift();
    if (part === undefined) {
      this.run = null;
      run.resolve();
      return;
    }
    try {
      run.onPart(part.index, part.html);
    } catch (error) {
      this.run = null;
      run.reject(error as Error);
    }
  }
}

/**
 * A renderer in parts that reads the documents it converts itself, as the page's worker does in
 * the desktop host: here through the bridge it is given, which the page itself then never asks.
 */
export class ReadingRenderer extends PartsRenderer {
  reader: Pick<FakeBridge, 'readDocument'> | null = null;
  /** Raised by every cancel, as terminating a worker stops its read and conversion. */
  private generation = 0;

  override cancel(): void {
    this.generation++;
    super.cancel();
  }

  async readInParts(
    workspaceId: number,
    path: string,
    onDocument: (document: DocumentPayload) => void,
    onPart: (index: number, html: string) => void,
    unlessRevision?: string,
  ): Promise<boolean> {
    this.cancel();
    const generation = this.generation;
    const document = await this.reader!.readDocument(workspaceId, path);
    if (generation !== this.generation) throw new Error(RENDER_CANCELLED);
    if (document.revision === unlessRevision) return false;
    onDocument(document);
    if (generation !== this.generation) throw new Error(RENDER_CANCELLED);
    await this.renderInParts(document.content, onPart);
    return true;
  }
}

export function setupReader<R extends Renderer = FakeRenderer>(
  bridge: FakeBridge,
  components?: (app: ReaderApp) => ShellComponents,
  renderer: R = new FakeRenderer() as unknown as R,
) {
  const gaps = installDomGaps();
  document.title = 'Velinor';
  document.body.innerHTML = '<div id="app"></div>';
  const app = new ReaderApp({ bridge, app: document.getElementById('app')!, renderer, ...(components ? { components } : {}) });
  return { app, ui: app.ui, renderer, ...gaps };
}

/** The sample folder most tests read. */
export function sampleFiles(): Record<string, string> {
  return {
    'README.md': [
      '# Início',
      '',
      'Veja [o guia](guias/Primeiros%20passos.MD#configuração) e [notas](notas.markdown).',
      '',
      '## Detalhes',
      '',
      '![Logo](imagens/logo.png)',
    ].join('\n'),
    'guias/Primeiros passos.MD': '# Primeiros passos\n\n[Voltar](../README.md)\n\n## Configuração\n\nTexto.\n\n![Diagrama](nao-existe.png)\n',
    'outro.md': '# Outro\n\n### Seção três\n',
    'imagens/logo.png': 'PNG',
  };
}
