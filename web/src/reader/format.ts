// Texts of the status line that are computed rather than fixed.

const kilobytes = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });

/** A size in kilobytes as the status line shows it: 2,5 — 3 — 1.234,5 (without the unit). */
export function formatKilobytes(byteLength: number): string {
  return kilobytes.format(byteLength / 1024);
}
