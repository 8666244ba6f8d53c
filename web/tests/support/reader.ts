// A ReaderApp in jsdom over a FakeBridge, with a renderer that converts for real and can be
// held like a bridge operation.
import { parseMarkdown } from '../../src/render/convert';
import { RENDER_CANCELLED } from '../../src/render/messages';
import type { ShellComponents } from '../../src/shell/components';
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

export function setupReader(bridge: FakeBridge, components?: (app: ReaderApp) => ShellComponents) {
  const gaps = installDomGaps();
  document.title = 'Velinor';
  document.body.innerHTML = '<div id="app"></div>';
  const renderer = new FakeRenderer();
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
