// The preferences and the two dialogs of the header and the status bar, built for a ReaderApp.
import { hostPlatform } from '../platform';
import type { ShellComponents } from '../shell/components';
import type { ReaderApp } from '../shell/reader-app';
import { AboutDialog } from './about-dialog';
import { PagePreferences, pageStorage } from './preferences';
import { SettingsDialog } from './settings-dialog';

/** `app` is the window's element, which the dialogs join. */
export function settingsComponents(reader: ReaderApp, app: HTMLElement, storage: Storage | null = pageStorage()): ShellComponents {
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
