// Which host the page runs in, and the texts that name a facility of the host's system.

/** Listener of a native event; "paths-dropped" passes the dropped paths, "edit-history" "undo" or "redo", the others nothing. */
export type HostListener = (payload?: unknown) => void;

/** Defined by the desktop host at document start; absent in an ordinary browser. */
export interface VelinorHost {
  platform: string;
  on(eventName: string, listener: HostListener): void | Promise<void>;
  emit?(eventName: string, payload?: unknown): void;
}

declare global {
  interface Window {
    velinorHost?: VelinorHost;
  }
}

/**
 * "windows" and "linux" are the desktop programs; "browser" is an ordinary browser running
 * the demo bridge, which names no particular system.
 */
export type Platform = 'windows' | 'linux' | 'browser';

export function hostPlatform(host: VelinorHost | undefined = globalThis.window?.velinorHost): Platform {
  if (host === undefined || host === null) return 'browser';
  return host.platform === 'windows' ? 'windows' : 'linux';
}

/** A text with one piece set in bold, as the settings note shows it. */
export interface EmphasisedText {
  before: string;
  strong: string;
  after: string;
}

interface PlatformTexts {
  integrationTitle: string;
  integrationNote: EmphasisedText;
  /** Shown by the settings dialog for the demo bridge's "unsupported" status. */
  unsupported: string;
  description: string;
}

const NOTE_AFTER =
  '. Cada arquivo abre em uma nova janela. Seu aplicativo padrão para Markdown é preservado.';

const WINDOWS: PlatformTexts = {
  integrationTitle: 'Integração com Windows',
  integrationNote: { before: 'No Windows 11, a opção fica em ', strong: 'Mostrar mais opções', after: NOTE_AFTER },
  unsupported: 'Este recurso está disponível no aplicativo para Windows.',
  description: 'Leitor portátil de Markdown para Windows',
};

const LINUX: PlatformTexts = {
  integrationTitle: 'Integração com o sistema',
  integrationNote: { before: 'No gerenciador de arquivos, a opção fica em ', strong: 'Abrir com', after: NOTE_AFTER },
  unsupported: 'Este recurso está disponível no aplicativo para desktop.',
  description: 'Leitor portátil de Markdown',
};

/** The texts for `platform`; the browser shows the desktop wording. */
export function platformTexts(platform: Platform = hostPlatform()): PlatformTexts {
  return platform === 'windows' ? WINDOWS : LINUX;
}
