// The conversion module loaded into the page itself. Only the print view uses it, after its
// worker failed to answer in time; the module is fetched on the first call and reused.
export type Converter = typeof import('./convert');

let loading: Promise<Converter> | null = null;

export function loadConverter(): Promise<Converter> {
  loading ??= import('./convert').catch((error: unknown) => {
    loading = null; // a failed fetch may succeed later
    throw error;
  });
  return loading;
}
