// The built page served under the desktop program's strict content policy, and Debian's
// Chromium to look at it: what the real-engine test files share.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';
import { build, preview } from 'vite';
import { afterAll, beforeAll } from 'vitest';

const CHROMIUM = process.env.VELINOR_CHROMIUM ?? '/usr/bin/chromium';
// Styles as the program allows them: the editor's field (CodeMirror) mounts its own rules as a
// style element.
const CONTENT_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; " +
  "connect-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'none'";

export interface RealPage {
  /** The address the built page is served at, without a trailing "/". */
  base: string;
  browser: Browser;
  stop(): Promise<void>;
}

/** Builds the page into a fresh folder, serves it on 127.0.0.1 and starts Chromium. */
export async function startRealPage(): Promise<RealPage> {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`Chromium not found at ${CHROMIUM} (install the chromium package or set VELINOR_CHROMIUM)`);
  }
  const root = fileURLToPath(new URL('../..', import.meta.url));
  const outDir = mkdtempSync(join(tmpdir(), 'velinor-page-'));
  const config = { root, configFile: join(root, 'vite.config.ts'), logLevel: 'silent' as const };
  await build({ ...config, build: { outDir, emptyOutDir: true } });
  const server = await preview({
    ...config,
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false, headers: { 'Content-Security-Policy': CONTENT_POLICY } },
  });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    base: server.resolvedUrls!.local[0]!.replace(/\/$/, ''),
    browser,
    async stop() {
      await browser.close();
      await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/**
 * Starts the real page before the file's tests and stops it after them; the fields are read
 * once the tests run.
 */
export function useRealPage(): Readonly<Pick<RealPage, 'base' | 'browser'>> {
  let realPage: RealPage | undefined;
  beforeAll(async () => {
    realPage = await startRealPage();
  }, 120_000);
  afterAll(async () => {
    await realPage?.stop();
  });
  return {
    get base() {
      return realPage!.base;
    },
    get browser() {
      return realPage!.browser;
    },
  };
}
