// The page's two preferences, the colour theme and the zoom, kept in the engine's local
// storage. Whatever is stored is checked on reading: a hand-edited or damaged record never
// reaches the page, it silently gives the defaults (and is written back corrected).
import type { EditorPanel, PreferencesPanel } from '../panels';

export type Theme = 'light' | 'dark' | 'system';

export interface Preferences {
  theme: Theme;
  /** Percent, 70 to 180. */
  zoom: number;
}

export const PREFERENCES_KEY = 'velinor.preferences.v1';
export const MIN_ZOOM = 70;
export const MAX_ZOOM = 180;
export const DEFAULT_ZOOM = 100;
export const ZOOM_STEP = 10;
/** The formatted document's and the source view's text sizes at 100 %, in px. */
export const DOCUMENT_FONT_PX = 17;
export const SOURCE_FONT_PX = 14;

export const DEFAULT_PREFERENCES: Readonly<Preferences> = { theme: 'system', zoom: DEFAULT_ZOOM };

const THEMES: readonly string[] = ['light', 'dark', 'system'] satisfies Theme[];

export function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && THEMES.includes(value);
}

/** A finite zoom clamped into 70–180 (not rounded); anything else is 100. */
export function clampZoom(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_ZOOM;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, value));
}

/** The preferences a parsed record stands for; each member falls back to its default alone. */
export function validatePreferences(record: unknown): Preferences {
  const members = typeof record === 'object' && record !== null && !Array.isArray(record) ? (record as Record<string, unknown>) : {};
  return {
    theme: isTheme(members.theme) ? members.theme : DEFAULT_PREFERENCES.theme,
    zoom: clampZoom(members.zoom),
  };
}

/** The stored preferences; defaults when there are none, they are not JSON, or storage fails. */
export function readPreferences(storage: Storage | null): Preferences {
  try {
    const text = storage?.getItem(PREFERENCES_KEY) ?? null;
    return validatePreferences(text === null ? {} : JSON.parse(text));
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
}

/** Stores the preferences; a storage that refuses (full, disabled) is ignored. */
export function writePreferences(storage: Storage | null, preferences: Preferences): void {
  try {
    storage?.setItem(PREFERENCES_KEY, JSON.stringify({ theme: preferences.theme, zoom: preferences.zoom }));
  } catch {
    // The preferences still apply for this run.
  }
}

/** The page's storage, or null where touching it throws (storage disabled). */
export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export interface PreferencesTargets {
  /** Carries `data-theme` (the document's root element). */
  root: HTMLElement;
  theme: HTMLSelectElement;
  zoomReset: HTMLElement;
  document: HTMLElement;
  source: HTMLElement;
  /** The editor, when there is one; asked each time, since it may come later. */
  editor?: () => EditorPanel | undefined;
  storage: Storage | null;
  /** Whether the system prefers a dark colour scheme now. */
  prefersDark?: () => boolean;
}

/** Reads the stored preferences once and applies them, and every change, to the page. */
export class PagePreferences implements PreferencesPanel {
  private current: Preferences;

  constructor(private readonly targets: PreferencesTargets) {
    this.current = readPreferences(targets.storage);
  }

  get preferences(): Readonly<Preferences> {
    return this.current;
  }

  apply(): void {
    const { root, theme, zoomReset, document, source, editor, storage } = this.targets;
    const { zoom } = this.current;
    const dark = this.current.theme === 'dark' || (this.current.theme === 'system' && this.systemIsDark());
    root.setAttribute('data-theme', dark ? 'dark' : 'light');
    theme.value = this.current.theme;
    zoomReset.textContent = `${zoom}%`;
    document.style.fontSize = `${(DOCUMENT_FONT_PX * zoom) / 100}px`;
    source.style.fontSize = `${(SOURCE_FONT_PX * zoom) / 100}px`;
    editor?.()?.setZoom(zoom);
    writePreferences(storage, this.current);
  }

  setZoom(zoom: number): void {
    this.current = { ...this.current, zoom: clampZoom(zoom) };
    this.apply();
  }

  zoomBy(delta: number): void {
    this.setZoom(this.current.zoom + delta);
  }

  resetZoom(): void {
    this.setZoom(DEFAULT_ZOOM);
  }

  setTheme(theme: string): void {
    // The select offers only the three themes; anything else keeps the stored one.
    if (isTheme(theme)) this.current = { ...this.current, theme };
    this.apply();
  }

  private systemIsDark(): boolean {
    if (this.targets.prefersDark !== undefined) return this.targets.prefersDark();
    const view = this.targets.root.ownerDocument.defaultView;
    return view?.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
  }
}
