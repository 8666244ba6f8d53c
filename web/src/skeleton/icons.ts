// The page's line icons (24 × 24, stroked in the current text colour), the settings drawing,
// and the maker's logo. Icons are decoration: hidden from assistive technology.

const ICONS = {
  file: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6M8 13h8M8 17h5"/>',
  folder: '<path d="M3 7V5a2 2 0 0 1 2-2h5l2 3h7a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  sidebar: '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M9 3v18"/>',
  back: '<path d="m14 6-6 6 6 6"/>',
  forward: '<path d="m10 6 6 6-6 6"/>',
  refresh: '<path d="M20 7v5h-5M4 17v-5h5"/><path d="M6 7a7 7 0 0 1 12-2l2 3M4 16l2 3a7 7 0 0 0 12-2"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="m16 16 5 5"/>',
  code: '<path d="m8 7-5 5 5 5m8-10 5 5-5 5m-3-14-2 18"/>',
  list: '<path d="M9 6h12M9 12h12M9 18h12M3 6h1M3 12h1M3 18h1"/>',
  print: '<path d="M6 9V3h12v6M6 18H4a2 2 0 0 1-2-2v-5a2 2 0 0 1 2-2h16a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2h-2M6 15h12v6H6zM18 12h.01"/>',
  close: '<path d="m6 6 12 12M6 18 18 6"/>',
  book: '<path d="M12 6c-3-3-7-3-10-2v15c4-1 7-1 10 2 3-3 6-3 10-2V4c-3-1-7-1-10 2zm0 0v15"/>',
} as const;

export type IconName = keyof typeof ICONS;

const SETTINGS_DRAWING =
  '<path d="M4 7h7m4 0h5M4 17h3m4 0h9"/><circle cx="13" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>';

function svg(className: string, content: string): string {
  return (
    `<svg class="${className}" viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" ` +
    `stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">` +
    `${content}</svg>`
  );
}

/** Markup of one icon; an unknown name draws the file icon. */
export function iconMarkup(name: string): string {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name as IconName] : ICONS.file;
  return svg('icon', drawing);
}

/** The settings button's sliders drawing, with the icons' stroke settings. */
export function settingsIconMarkup(): string {
  return svg('icon', SETTINGS_DRAWING);
}

/** The maker's logo: a line drawing of its initials on a 64 × 40 view box, in the text colour. */
export function makerLogoMarkup(): string {
  return (
    '<svg class="maker-logo" viewBox="0 0 64 40" fill="none" stroke="currentColor" stroke-width="3.6" ' +
    'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
    '<path d="M5 33V8l14 16L33 8v25"/><path d="m39 8 10 25L59 8"/></svg>'
  );
}

/** A detached icon element, for components that build their own elements. */
export function createIcon(name: string, doc: Document = document): SVGSVGElement {
  const template = doc.createElement('template');
  template.innerHTML = iconMarkup(name);
  return template.content.firstElementChild as SVGSVGElement;
}
