// previewBridge: answers the bridge operations from a small sample folder held in
// memory, so the page can be developed and shown in an ordinary browser. Never used inside
// the desktop program. Saved edits live until the page is reloaded.
import type {
  CommandError,
  ContextMenuStatus,
  DirectoryEntry,
  DirectoryPage,
  DocumentPayload,
  LastPlace,
  NativeBridge,
  RecentFolder,
  RecoveredDraft,
  SavedCopy,
  SearchPage,
  SearchResult,
  Workspace,
  WorkspaceKind,
} from './types';

export const NOT_FOUND = 'O arquivo não foi encontrado.';
export const IMAGE_MISSING = 'Imagem ausente.';
export const CONFLICT = 'O arquivo mudou no disco. Seu rascunho foi preservado.';
const PAGE_SIZE = 200;
const IMAGE_PATH = 'imagens/leitura.svg';

const README = `# Bem-vindo à sua documentação

Este é um espaço de exemplo para conhecer o Velinor, um leitor de documentação em Markdown que funciona no seu computador, sem cadastro e sem internet.

> Tudo o que você vê aqui vem de arquivos Markdown comuns. Abra uma pasta sua para ler a sua própria documentação.

## Primeiros passos

1. Clique em **Abrir pasta** e escolha a pasta da sua documentação.
2. Escolha um documento na lista de arquivos, à esquerda.
3. Use o índice para ir direto a um título.

Continue lendo em [Primeiros passos](guias/Primeiros%20passos.MD#configuração).

## Recursos disponíveis

| Recurso | Como usar |
| --- | --- |
| Índice de títulos | Botão de lista na barra do documento |
| Busca no documento | Ctrl+F |
| Markdown original | Botão de código na barra do documento |

- [x] Leitura com títulos, tabelas e código destacado
- [x] Links entre documentos da mesma pasta
- [ ] Sua própria documentação aberta aqui

## Exemplo de código

\`\`\`typescript
interface Documento {
  caminho: string;
  revisao: number;
}

// Devolve o nome do arquivo, sem as pastas.
export function titulo(documento: Documento): string {
  return documento.caminho.split("/").pop() ?? "Sem título";
}
\`\`\`

## Imagens

![Documentação que aproxima](${IMAGE_PATH})

<details>
<summary>Dica de leitura</summary>

Use Ctrl com + e − para ajustar o tamanho do texto. A escolha fica guardada para a próxima vez.

</details>

## Primeiros passos

Este título se repete de propósito: títulos repetidos ganham âncoras únicas, e o índice leva a cada um deles.
`;

const GUIDE = `# Primeiros passos

[Voltar ao início](../README.md)

Este guia mostra como preparar uma pasta de documentação para a leitura.

## Configuração

Guarde os documentos em arquivos \`.md\` dentro de uma mesma pasta. As subpastas aparecem na lista de arquivos e abrem com um clique.

## Segurança

Os documentos são lidos apenas no seu computador. Scripts e conteúdo ativo escritos no Markdown nunca são executados.

![Diagrama da pasta de documentação](nao-existe.png)
`;

const SAMPLE_IMAGE = `<svg xmlns="http://www.w3.org/2000/svg" width="720" height="180" viewBox="0 0 720 180">
<rect width="720" height="180" rx="12" fill="#edf1e7"/>
<text x="48" y="100" font-family="Segoe UI, system-ui, sans-serif" font-size="24" fill="#42664d">Documentação que aproxima.</text>
<g fill="#42664d"><rect x="622" y="62" width="14" height="56" rx="3"/><rect x="644" y="78" width="14" height="40" rx="3"/></g>
</svg>
`;

function sampleFiles(): Map<string, string> {
  return new Map([
    ['README.md', README],
    ['guias/Primeiros passos.MD', GUIDE],
    ['Vazio.md', ''],
  ]);
}

const collator = new Intl.Collator('pt-BR');
const encoder = new TextEncoder();

/** The in-memory sample folder; `previewBridge` is one instance over the page's address. */
export class DemoWorkspace implements NativeBridge {
  private readonly files = sampleFiles();
  private readonly revisions = new Map<string, number>();
  /** Drafts live as long as the page: the demo has no disk to keep them on. */
  private readonly drafts = new Map<string, RecoveredDraft>();

  constructor(
    private readonly startsWithSample: () => boolean = () =>
      new URLSearchParams(globalThis.location?.search ?? '').has('demo'),
  ) {}

  async contextMenuStatus(): Promise<ContextMenuStatus> {
    return 'unsupported';
  }

  async setContextMenuEnabled(_enabled: boolean): Promise<ContextMenuStatus> {
    return 'unsupported';
  }

  async chooseWorkspace(_kind: WorkspaceKind): Promise<Workspace | null> {
    return this.workspace();
  }

  async openDroppedPath(_path: string): Promise<Workspace | null> {
    return this.workspace();
  }

  async startupWorkspace(): Promise<Workspace | null> {
    return this.startsWithSample() ? this.workspace() : null;
  }

  async activateWorkspace(_workspaceId: number): Promise<void> {}

  async listDirectory(_workspaceId: number, path: string, offset: number): Promise<DirectoryPage> {
    const prefix = path === '' ? '' : `${path}/`;
    const entries = new Map<string, DirectoryEntry>();
    for (const key of this.files.keys()) {
      if (!key.startsWith(prefix)) continue;
      const rest = key.slice(prefix.length);
      const name = rest.split('/', 1)[0]!;
      if (!entries.has(name)) {
        entries.set(name, { name, path: prefix + name, isDirectory: rest.includes('/') });
      }
    }
    const sorted = [...entries.values()].sort(
      (a, b) => Number(b.isDirectory) - Number(a.isDirectory) || collator.compare(a.name, b.name),
    );
    const start = Math.max(0, Math.trunc(offset));
    return { entries: sorted.slice(start, start + PAGE_SIZE), total: sorted.length, nextOffset: null };
  }

  async readDocument(_workspaceId: number, path: string): Promise<DocumentPayload> {
    return this.record(path);
  }

  async saveDocument(
    _workspaceId: number,
    path: string,
    content: string,
    expectedRevision: string,
  ): Promise<DocumentPayload> {
    if (!this.files.has(path)) throw commandError('notFound', NOT_FOUND);
    if (this.revision(path) !== expectedRevision) throw commandError('conflict', CONFLICT);
    this.files.set(path, content);
    this.drafts.delete(path);
    this.revisions.set(path, (this.revisions.get(path) ?? 0) + 1);
    return this.record(path);
  }

  async closeWindow(): Promise<void> {}

  async readImage(_workspaceId: number, path: string): Promise<ArrayBuffer> {
    if (path !== IMAGE_PATH) throw IMAGE_MISSING;
    const bytes = encoder.encode(SAMPLE_IMAGE);
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  }

  async openExternal(url: string): Promise<void> {
    globalThis.open?.(url, '_blank', 'noopener,noreferrer');
  }

  async printDocument(): Promise<void> {
    globalThis.print?.();
  }

  /** The sample folder is small: one page holds every document, in the tree's order. */
  async searchWorkspace(_workspaceId: number, query: string, _offset: number): Promise<SearchPage> {
    const results: SearchResult[] = [];
    if (query.trim() === '') return { results, searched: 0, skipped: 0, nextOffset: null };
    const pattern = new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'giu');
    const paths = [...this.files.keys()].filter((path) => path.toLowerCase().endsWith('.md'));
    const depth = (path: string) => path.split('/').length;
    paths.sort((a, b) => depth(b) - depth(a) || collator.compare(a, b));
    for (const path of paths) {
      const lines = this.files.get(path)!.split('\n');
      const result: SearchResult = { path, name: path.slice(path.lastIndexOf('/') + 1), matchCount: 0, snippets: [] };
      lines.forEach((line, index) => {
        const matches = [...line.matchAll(pattern)];
        const first = matches[0];
        if (first !== undefined && result.snippets.length < 3) {
          result.snippets.push({
            line: index + 1,
            matchIndex: result.matchCount,
            text: line,
            start: first.index,
            end: first.index + first[0].length,
          });
        }
        result.matchCount += matches.length;
      });
      if (result.matchCount > 0) results.push(result);
    }
    return { results, searched: paths.length, skipped: 0, nextOffset: null };
  }

  /** The demo remembers no folders: its sample is the only one. */
  async recentFolders(): Promise<RecentFolder[]> {
    return [];
  }

  async openRecentFolder(_index: number): Promise<Workspace> {
    return this.workspace();
  }

  async forgetRecentFolder(_index: number): Promise<RecentFolder[]> {
    return [];
  }

  async reopenLastFolder(): Promise<Workspace | null> {
    return null;
  }

  async lastPlace(_workspaceId: number): Promise<LastPlace | null> {
    return null;
  }

  async rememberPlace(_workspaceId: number, _path: string, _place: number): Promise<void> {}

  /** The demo has no save dialog: the copy goes beside the document, as "nome (cópia).md". */
  async saveDocumentAs(_workspaceId: number, path: string, content: string): Promise<SavedCopy | null> {
    const copy = path.replace(/(\.md)?$/i, ' (cópia)$1');
    this.files.set(copy, content);
    return { path: copy, document: this.record(copy) };
  }

  async keepDraft(_workspaceId: number, path: string, revision: string, content: string): Promise<void> {
    this.record(path);
    this.drafts.set(path, { revision, content });
  }

  async recoveredDraft(_workspaceId: number, path: string): Promise<RecoveredDraft | null> {
    return this.drafts.get(path) ?? null;
  }

  async discardDraft(_workspaceId: number, path: string): Promise<void> {
    this.drafts.delete(path);
  }

  private workspace(): Workspace {
    return {
      id: 1,
      name: 'Documentação de exemplo',
      rootPath: 'Prévia de desenvolvimento',
      initialDocument: this.record('README.md'),
      warning: null,
    };
  }

  private revision(path: string): string {
    return String(this.revisions.get(path) ?? 0);
  }

  private record(path: string): DocumentPayload {
    const content = this.files.get(path);
    // Rejections carry the message text, as the native commands do.
    if (content === undefined) throw NOT_FOUND;
    return {
      path,
      name: path.slice(path.lastIndexOf('/') + 1),
      content,
      byteLength: encoder.encode(content).byteLength,
      revision: this.revision(path),
      writable: true,
    };
  }
}

function commandError(code: CommandError['code'], message: string): CommandError {
  return { code, message };
}

export const previewBridge: NativeBridge = new DemoWorkspace();
