// Temporary entry until the application shell exists: builds the window skeleton and, with
// the demo bridge, shows the sample README through the whole pipeline (worker, sanitiser,
// image resolution). The shell replaces this with the real page start.
import type { DocumentPayload, NativeBridge, Workspace } from './bridge/types';
import { resolveLink } from './links';
import { RenderWorkerClient } from './render/client';
import { renderOrConvertInPage } from './render/inline';
import { sanitizeDocument } from './sanitize';
import { buildSkeleton, type SkeletonElements } from './skeleton/skeleton';

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', svg: 'image/svg+xml',
  webp: 'image/webp', bmp: 'image/bmp', ico: 'image/x-icon', avif: 'image/avif',
};

function showFallback(image: HTMLImageElement): void {
  const fallback = image.ownerDocument.createElement('span');
  fallback.className = 'image-fallback';
  fallback.textContent = image.alt === '' ? 'Imagem indisponível' : `Imagem indisponível: ${image.alt}`;
  image.replaceWith(fallback);
}

async function show(ui: SkeletonElements, bridge: NativeBridge, workspace: Workspace, doc: DocumentPayload) {
  ui.loading.hidden = false;
  const html = await renderOrConvertInPage(new RenderWorkerClient(), doc.content);
  const prepared = sanitizeDocument(html);
  ui.document.replaceChildren(prepared.fragment);
  ui.document.hidden = false;
  ui.welcome.hidden = true;
  ui.loading.hidden = true;
  ui['workspace-name'].textContent = workspace.name;
  ui['workspace-name'].title = workspace.rootPath;
  ui['document-path'].textContent = doc.path;
  ui['status-text'].textContent = `${doc.name} • ${new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 }).format(doc.byteLength / 1024)} KB • Somente leitura`;
  document.title = `${doc.name} — Velinor`;
  for (const { element, source } of prepared.images) {
    try {
      const target = resolveLink(source, doc.path);
      if (target.kind !== 'local') throw new Error('Endereço de imagem inválido.');
      const bytes = await bridge.readImage(workspace.id, target.path);
      const type = IMAGE_TYPES[target.path.slice(target.path.lastIndexOf('.') + 1).toLowerCase()];
      element.src = URL.createObjectURL(new Blob([bytes], type ? { type } : {}));
    } catch {
      showFallback(element);
    }
  }
}

// Stands in for the stored preferences until they exist: follow the system's colour scheme.
function followSystemTheme(): void {
  const dark = window.matchMedia('(prefers-color-scheme: dark)');
  const apply = () => document.documentElement.setAttribute('data-theme', dark.matches ? 'dark' : 'light');
  apply();
  dark.addEventListener('change', apply);
}

async function start(): Promise<void> {
  const app = document.getElementById('app');
  if (app === null) return;
  const ui = buildSkeleton(app);
  followSystemTheme();
  if (window.velinorHost !== undefined) return;
  for (const type of ['dragover', 'drop']) document.addEventListener(type, (e) => e.preventDefault());
  const { previewBridge } = await import('./bridge/demo-bridge');
  const workspace = await previewBridge.startupWorkspace();
  if (workspace?.initialDocument) await show(ui, previewBridge, workspace, workspace.initialDocument);
}

start().catch((error: unknown) => console.error(error));
