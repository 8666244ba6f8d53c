// The preferences and the two dialogs of the header and the status bar, built for the window.
import type { NativeBridge } from '../bridge/types';
import type { ShellComponents } from '../panels';
import { hostPlatform } from '../platform';
import type { SkeletonElements } from '../skeleton/skeleton';
import { AboutDialog } from './about-dialog';
import { PagePreferences, pageStorage } from './preferences';
import { SettingsDialog } from './settings-dialog';

/** What the settings need of the window they are built for (ReaderApp provides it). */
export interface SettingsHost {
  readonly ui: SkeletonElements;
  readonly bridge: NativeBridge;
  /** Read when the preferences apply, once every component is built. */
  readonly components?: ShellComponents;
  notify(x: unknown): void;
}

/** `app` is the window's element, which the dialogs join. */
export function settingsComponents(reader: SettingsHost, app: HTMLElement, storage: Storage | null = pageStorage()): ShellComponents {
  const ui = reader.ui;
  return {
    preferences: new PagePreferences({
      root: ui.layout.ownerDocument.documentElement,
      theme: ui.theme,
      zoomReset: ui['zoom-reset'],
      document: ui.document,
      source: ui.source,
      // Asked at every application: the editor is one of the components built alongside.
      editor: () => reader.components?.editor,
      storage,
    }),
    about: new AboutDialog({ bridge: reader.bridge, app, onError: (message) => reader.notify(message) }),
    settings: new SettingsDialog({ bridge: reader.bridge, opener: ui.settings, app, platform: hostPlatform() }),
  };
}
